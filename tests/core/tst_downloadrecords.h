#pragma once

#include <QObject>

class TestDownloadRecords : public QObject
{
    Q_OBJECT

private slots:
    void sizeTexts_data();
    void sizeTexts();
    void speedTexts_data();
    void speedTexts();
    void remainingTexts_data();
    void remainingTexts();
    void hugeEstimateStaysFinite();
    void itemsAndStates();
    void bankManifests_data();
    void bankManifests();
    void bankEntryFields();
    void contentErrors();
    void junkNeverCrashes();
};
