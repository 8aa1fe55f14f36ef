#pragma once

#include <QObject>

class TestCatalogRecords : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void versionParsing_data();
    void versionParsing();
    void versionOrder_data();
    void versionOrder();
    void categories_data();
    void categories();
    void categoryRawValuesAreExact();
    void pluginCategories();
    void releaseNotes();
    void minimalProduct();
    void productStrictAndLenientKeys_data();
    void productStrictAndLenientKeys();
    void productKeyPreference();
    void typeWords_data();
    void typeWords();
    void compatibility_data();
    void compatibility();
    void invalidAddressesAreLogged();
    void releaseNotesOfProduct();
    void releaseDays();
    void sizesAndPluginCategories();
    void derivedMembers();
    void freeAndHiddenRules();
    void preservedMetadata();
    void rawTypeCopy();
    void manifestWithEveryKind();
    void manifestOfThreeWithOneNameless();
    void manifestShapes();
    void demoCatalogue();
    void junkNeverCrashes();
};
