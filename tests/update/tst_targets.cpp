/*
 * Exercises the targets parser, the hex attribute reader and the version rules that pick an
 * update. parseTargets walks Config, Brand, Family and Product elements into a flat list of
 * products with their revisions and ports, filling defaults for missing attributes. A misplaced
 * element makes it throw XmlParseException, while an unreadable document makes it return an empty
 * result and fill the error string. compareVersions orders version strings part by part, and
 * findNewerRevision uses it to choose the newest revision that beats the installed version. Each
 * _data function feeds rows to its matching test through QFETCH.
 */
#include "update/targetsparser.h"
#include "update/versioncompare.h"
#include "update/xmlparseexception.h"
#include "testenv.h"

#include <QtTest>

// The targets document parser with its defaults, limits and errors, and the
// version rules that decide whether an update is offered.
class TestTargets : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Runs once before any test, so a test never runs without the isolation check.
    void initTestCase() { TESTENV_REQUIRE_ISOLATION(); }
    void validDocument();
    void defaults();
    void unexpectedElements_data();
    void unexpectedElements();
    void unreadableDocuments_data();
    void unreadableDocuments();
    void hexAttributes_data();
    void hexAttributes();
    void compareVersions_data();
    void compareVersions();
    void findNewerRevision_data();
    void findNewerRevision();
};

void TestTargets::validDocument()
{
    const QByteArray text = R"(<?xml version="1.0" encoding="UTF-8"?>
<Config>
  <Brand Name="Vantorra">
    <Family FamilyID="0x10">
      <Product Name="Ostino Alto HD" ProductID="0x02" UpdateProductID="0x12" SpecialPreInstructions="Back up first">
        <Revisions>
          <Revision Version="1.1.0" ReleaseDate="2026-01-02" ImageUrl="http://h/a.tar" ReleaseNotesUrl="http://h/a.html"/>
          <Revision Version="1.2.1" ReleaseDate="2026-05-06" ImageUrl="http://h/b.tar" SpecialPostInstructions="Power-cycle"/>
        </Revisions>
        <Ports><Port Name="USB" Count="2"/><Port Name="MIDI"/></Ports>
        <Notes>ignored</Notes>
      </Product>
    </Family>
  </Brand>
  <Brand Name="Morvell"><Family FamilyID="5D"><Product Name="Spoolbox HD" ProductID="7"/></Family></Brand>
</Config>)";
    // Elements the parser does not know, such as Notes here, are skipped without error, and
    // products from every brand and family come out as one list in document order.
    const auto products = parseTargets(text);
    QVERIFY(products);
    QCOMPARE(products->size(), 2);
    const TargetProduct& alto = products->at(0);
    QCOMPARE(alto.name, QStringLiteral("Ostino Alto HD"));
    QCOMPARE(alto.productId, 2);
    QCOMPARE(alto.updateProductId, 0x12);
    QCOMPARE(alto.familyId, 0x10);
    QCOMPARE(alto.brand, int(TargetProduct::E_BRAND_VANTORRA));
    QCOMPARE(alto.specialPreInstructions, QStringLiteral("Back up first"));
    QCOMPARE(alto.revisions.size(), 2);
    QCOMPARE(alto.revisions.at(1).version, QStringLiteral("1.2.1"));
    QCOMPARE(alto.revisions.at(1).imageUrl, QStringLiteral("http://h/b.tar"));
    QCOMPARE(alto.revisions.at(1).specialPostInstructions, QStringLiteral("Power-cycle"));
    QCOMPARE(alto.revisions.at(0).releaseNotesUrl, QStringLiteral("http://h/a.html"));
    QCOMPARE(alto.ports.size(), 2);
    QCOMPARE(alto.ports.at(0).count, 2);
    // A Port without a Count attribute counts as one.
    QCOMPARE(alto.ports.at(1).count, 1);
    const TargetProduct& app = products->at(1);
    QCOMPARE(app.brand, int(TargetProduct::E_BRAND_MORVELL));
    // FamilyID "5D" has no 0x prefix but is still read as hex, and ProductID "7" gives 7.
    QCOMPARE(app.familyId, 0x5D);
    QCOMPARE(app.productId, 7);
}

void TestTargets::defaults()
{
    const QByteArray text = R"(<Config><Brand Name="Other"><Family><Product>
        <Revisions><Revision/></Revisions><Ports><Port/></Ports></Product></Family>
        <Family FamilyID="0x1FF"><Product ProductID="0x03" UpdateProductID=""/></Family></Brand><Brand/></Config>)";
    const auto products = parseTargets(text);
    QVERIFY(products);
    // Two products: one from each Family of the first Brand, and none from the empty trailing
    // Brand.
    QCOMPARE(products->size(), 2);
    const TargetProduct& bare = products->at(0);
    QCOMPARE(bare.name, QStringLiteral("Unspecified"));
    // A missing ProductID, UpdateProductID or FamilyID becomes 127 (0x7F).
    QCOMPARE(bare.productId, 127);
    QCOMPARE(bare.updateProductId, 127);
    QCOMPARE(bare.familyId, 127);
    // An unknown brand name such as "Other" maps to E_BRAND_OTHER.
    QCOMPARE(bare.brand, int(TargetProduct::E_BRAND_OTHER));
    QCOMPARE(bare.specialPreInstructions, QString());
    const TargetRevision& revision = bare.revisions.at(0);
    // A Revision with no attributes gets "Unspecified" for version and release date but empty
    // URLs.
    QCOMPARE(revision.version, QStringLiteral("Unspecified"));
    QCOMPARE(revision.releaseDate, QStringLiteral("Unspecified"));
    QCOMPARE(revision.imageUrl, QString());
    QCOMPARE(revision.releaseNotesUrl, QString());
    QCOMPARE(bare.ports.at(0).name, QString());
    QCOMPARE(bare.ports.at(0).count, 1);
    // Eight bits: 0x1FF saturates to 255; an empty UpdateProductID takes the product id.
    QCOMPARE(products->at(1).familyId, 255);
    QCOMPARE(products->at(1).updateProductId, 3);
}

void TestTargets::unexpectedElements_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("message");
    const QString prefix = QStringLiteral("Invalid element encountered. Expecting ");
    // Element names are case-sensitive, so lower-case config is refused as the root.
    QTest::newRow("config in lower case") << QByteArray("<config/>") << prefix + "Config";
    QTest::newRow("brand") << QByteArray("<Config><Family/></Config>") << prefix + "Brand";
    QTest::newRow("family") << QByteArray("<Config><Brand><Product/></Brand></Config>") << prefix + "Family";
    QTest::newRow("product") << QByteArray("<Config><Brand><Family><Revision/></Family></Brand></Config>")
                             << prefix + "Product";
    // Only the Revision expectation carries quotes around the element name.
    QTest::newRow("revision")
        << QByteArray("<Config><Brand><Family><Product><Revisions><Release/></Revisions></Product></Family></Brand></Config>")
        << prefix + "\"Revision\"";
    QTest::newRow("port")
        << QByteArray("<Config><Brand><Family><Product><Ports><Socket/></Ports></Product></Family></Brand></Config>")
        << prefix + "Port";
}

void TestTargets::unexpectedElements()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, message);
    try {
        parseTargets(text);
        // Reached only if parseTargets returns instead of throwing.
        QFAIL("no exception");
    } catch (const XmlParseException& error) {
        QCOMPARE(error.message(), message);
        // what() must carry the same text as message(), in UTF-8.
        QCOMPARE(QString::fromUtf8(error.what()), message);
    }
}

void TestTargets::unreadableDocuments_data()
{
    QTest::addColumn<QByteArray>("text");
    // Unlike unexpectedElements, these rows expect no exception: parseTargets must return an empty
    // result and report why through the error pointer.
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("not closed") << QByteArray("<Config><Brand Name=\"Vantorra\">");
    QTest::newRow("html") << QByteArray("<html><body><p>Moved<br></body></html>");
    // An entity that refers to a local file must not be resolved into the brand name.
    QTest::newRow("external entity")
        << QByteArray("<?xml version=\"1.0\"?><!DOCTYPE Config [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
                      "<Config><Brand Name=\"&x;\"/></Config>");
    QByteArray laughs = "<?xml version=\"1.0\"?><!DOCTYPE Config [<!ENTITY a \"aaaaaaaaaa\">";
    // Defines entities b to j, each made of ten references to the previous letter, so that &j;
    // would expand to 10^10 copies of a's ten characters.
    for (int i = 1; i < 10; ++i)
        laughs += QStringLiteral("<!ENTITY %1 \"&%2;&%2;&%2;&%2;&%2;&%2;&%2;&%2;&%2;&%2;\">")
                      .arg(QChar('a' + i)).arg(QChar('a' + i - 1)).toLatin1();
    QTest::newRow("entity expansion") << laughs + "]><Config><Brand Name=\"&j;\"/></Config>";
    // One hundred thousand nested elements, none of them closed.
    QTest::newRow("too deep") << QByteArray("<Config>") + QByteArray("<a>").repeated(100000) + "</Config>";
    // Five MiB of spaces inside an otherwise valid root.
    QTest::newRow("too large") << QByteArray("<Config>") + QByteArray(5 * 1024 * 1024, ' ') + "</Config>";
}

void TestTargets::unreadableDocuments()
{
    QFETCH(QByteArray, text);
    QString error;
    QVERIFY(!parseTargets(text, &error));
    QVERIFY(!error.isEmpty());
}

void TestTargets::hexAttributes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");
    QTest::newRow("0x7F") << "0x7F" << 127;
    QTest::newRow("7F") << "7F" << 127;
    // Characters that are not hex digits are skipped, leaving 0012, which is 0x12.
    QTest::newRow("noise ignored") << " 0x0-1 z2 " << 0x12;
    // With no hex digit at all the value is 0.
    QTest::newRow("no digits") << "zz" << 0;
    // A value past the int range clamps to 0x7FFFFFFF instead of wrapping.
    QTest::newRow("overflow saturates") << "0x1000000007" << int(0x7FFFFFFF);
}

void TestTargets::hexAttributes()
{
    QFETCH(QString, text);
    QFETCH(int, value);
    QCOMPARE(readHexAttribute(text), value);
}

void TestTargets::compareVersions_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("order");
    // A missing third part ranks below an explicit zero, so 1.2 is older than 1.2.0.
    QTest::newRow("third part missing is older") << "1.2" << "1.2.0" << -1;
    QTest::newRow("and the other way") << "1.2.0" << "1.2" << 1;
    QTest::newRow("equal") << "1.2.3" << "1.2.3" << 0;
    QTest::newRow("leading zeros equal") << "1.02.03" << "1.2.3" << 0;
    QTest::newRow("major") << "2.0.0" << "1.9.9" << 1;
    // Parts compare as numbers, not text: 10 beats 9.
    QTest::newRow("minor") << "1.10.0" << "1.9.0" << 1;
    QTest::newRow("patch") << "1.2.3" << "1.2.10" << -1;
    // Parts read as hex, so 123 is 0x123, which beats 0x12.
    QTest::newRow("hex without dot") << "123" << "12" << 1;
    QTest::newRow("hex letters") << "1a0" << "19f" << 1;
    QTest::newRow("dot beats none") << "1.0" << "1" << 1;
    // A trailing dot with nothing after it counts the same as a missing part.
    QTest::newRow("both empty third") << "1.2." << "1.2" << 0;
    // Both first parts clamp to the same maximum, so only the equal second parts decide.
    QTest::newRow("huge saturates") << "99999999999999999999.1" << "99999999999999999998.1" << 0;
    // A version with no usable parts sorts below any real version.
    QTest::newRow("unspecified") << "Unspecified" << "0.0.1" << -1;
}

void TestTargets::compareVersions()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, order);
    QCOMPARE(::compareVersions(a, b), order);
}

void TestTargets::findNewerRevision_data()
{
    QTest::addColumn<QStringList>("versions");
    QTest::addColumn<int>("installed");
    QTest::addColumn<int>("digits");
    QTest::addColumn<QString>("offered"); // empty: none
    // With four digits, installed 0x0123 is still below 1.2.3, so that revision is offered.
    QTest::newRow("0x0123 and 1.2.3: cut to 012") << QStringList {"1.2.3"} << 0x0123 << 4 << "1.2.3";
    // 0x1203 equals 1.02.03 because leading zeros do not count, so nothing is offered.
    QTest::newRow("0x1203 and 1.02.03: equal") << QStringList {"1.02.03"} << 0x1203 << 4 << "";
    // The newest revision wins wherever it stands in the list, and here it is the last.
    QTest::newRow("best of three") << QStringList {"1.1.0", "1.2", "1.2.1"} << 0x0100 << 4 << "1.2.1";
    QTest::newRow("best first") << QStringList {"1.3.0", "1.2.9"} << 0x0100 << 4 << "1.3.0";
    // With three digits, installed 0x210 matches 2.1.0, so an equal version is not offered.
    QTest::newRow("app 2.1.0 equal") << QStringList {"2.1.0"} << 0x210 << 3 << "";
    QTest::newRow("app 2.1.1") << QStringList {"2.1.1"} << 0x210 << 3 << "2.1.1";
    QTest::newRow("app 2.5.0") << QStringList {"2.5.0"} << 0x210 << 3 << "2.5.0";
    QTest::newRow("app older") << QStringList {"2.0.9"} << 0x210 << 3 << "";
    QTest::newRow("no revisions") << QStringList {} << 0 << 4 << "";
    // Installed 0x1300 already beats 1.20.0, so no revision is offered.
    QTest::newRow("installed newer") << QStringList {"1.20.0"} << 0x1300 << 4 << "";
}

void TestTargets::findNewerRevision()
{
    QFETCH(QStringList, versions);
    QFETCH(int, installed);
    QFETCH(int, digits);
    QFETCH(QString, offered);
    // Only each revision's version is set; the product's other fields keep their defaults, so the
    // choice depends on versions alone.
    TargetProduct product;
    for (const QString& version : versions) {
        TargetRevision revision;
        revision.version = version;
        product.revisions.append(revision);
    }
    // The installed value is narrowed to quint16, the width the function takes.
    const std::optional<TargetRevision> found = ::findNewerRevision(product, quint16(installed), digits);
    QCOMPARE(found ? found->version : QString(), offered);
}

QTEST_GUILESS_MAIN(TestTargets)
#include "tst_targets.moc"
