/*
 * Declares the QtTest slots for HubVersionRecord; each slot ending in _data supplies the rows for
 * the slot of the same base name.
 */
#pragma once

#include <QObject>

class TestHubVersionRecord : public QObject
{
    Q_OBJECT

private slots:
    void buildNumbers_data();
    void buildNumbers();
    void requiredAndStrictKeys_data();
    void requiredAndStrictKeys();
    void fieldsAndComputedValues();
    void recordsCompareFieldByField();
    void versionResponse();
    void junkNeverCrashes();
};
