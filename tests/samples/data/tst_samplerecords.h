/*
 * Declares the Qt Test class for sample records. Qt Test runs each private slot as a test and
 * calls init before each one. A slot with a same-named _data slot runs once per row that the _data
 * slot adds.
 */
#pragma once

#include <QObject>

class TestSampleRecords : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void nameFacts_data();
    void nameFacts();
    void keyTokens_data();
    void keyTokens();
    void wireFailures_data();
    void wireFailures();
    void durationsAndLengths();
    void optionalTextsAndAddresses_data();
    void optionalTextsAndAddresses();
    void indexesBytesAndKinds();
    void optionalNumbersAndOrigins_data();
    void optionalNumbersAndOrigins();
    void narrowNumbers_data();
    void narrowNumbers();
    void loopReadingAndForms_data();
    void loopReadingAndForms();
    void browseCategories();
    void packWithOneBadSample();
    void packFields();
    void directoryDropsAndLogs();
    void samplePages();
    void fallbackTaglines_data();
    void fallbackTaglines();
    void catalogueLines();
    void junkNeverCrashes();
};
