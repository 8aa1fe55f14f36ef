#include "core/DemoDataProvider.h"

namespace {

Product demoProduct(const QString &id, const QString &name, const QString &description, const QString &version,
                    const QString &note, bool withPurchasePage)
{
    Product product;
    product.id = id;
    product.name = name;
    product.description = description;
    product.linuxInstallerURL = QUrl(QStringLiteral("https://downloads.example.com/downloads/%1.deb").arg(id));
    product.windowsInstallerURL = QUrl(QStringLiteral("https://downloads.example.com/downloads/%1.exe").arg(id));
    if (withPurchasePage)
        product.purchaseURL = QUrl(QStringLiteral("https://kimbet.example.com/products/%1").arg(id));
    product.latestVersion = version;
    product.releaseNotes = {ReleaseNote{ReleaseNote::newID(), version, QStringLiteral("2026-06-13"), {note}}};
    product.category = ProductCategory::plugin;
    return product;
}

} // namespace

const QList<Product> &DemoDataProvider::products()
{
    // A function-local static: built once, thread-safe, on first use.
    static const QList<Product> list{
        demoProduct(QStringLiteral("tassik"), QStringLiteral("TASSIK"),
                    QStringLiteral("Analog-style saturation for drums and buses."), QStringLiteral("1.0.0"),
                    QStringLiteral("Initial release"), false),
        demoProduct(QStringLiteral("ombrel"), QStringLiteral("OMBREL"),
                    QStringLiteral("Lush stereo reverb with a shimmer tail."), QStringLiteral("0.9.0"),
                    QStringLiteral("Demo manifest product"), true),
    };
    return list;
}
