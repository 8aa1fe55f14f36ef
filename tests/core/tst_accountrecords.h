/*
 * Declares the account-record tests. QtTest runs each private slot as a test, feeds each slot
 * ending in _data to the slot of the same name without that suffix, and calls cleanup after every
 * test.
 */
#pragma once

#include <QObject>

class TestAccountRecords : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void ownedProducts_data();
    void ownedProducts();
    void ownedProductFields();
    void failingOwnedProductNamesItself();
    void subscriptions_data();
    void subscriptions();
    void subscriptionDefaultsAndValues();
    void updateStatus_data();
    void updateStatus();
    void updateAdviceCountsForItsVersionOnly();
    void updateAdviceNotifiesOnlyOnChange();
    void junkNeverCrashes();
};
