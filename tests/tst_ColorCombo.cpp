/*
 * Checks the colour box. SetValue selects a standard entry when the value matches one and the
 * Other entry otherwise, and the last such other value is kept as UserColour. A spy counts
 * Changed: a key press that moves to the Other entry fires it once, while setCurrentIndex from
 * code does not.
 */
#include "settings/gui/ColorCombo.h"

#include <QSignalSpy>
#include <QTest>

class TestColorCombo : public QObject
{
    Q_OBJECT

private slots:
    void setValue_data();
    void setValue();
    void operatorPickRaisesChanged();
};

// Each row first feeds the values in before, unobserved, then the value under test; changes counts
// only the signals of that last call.
void TestColorCombo::setValue_data()
{
    QTest::addColumn<QList<uint>>("before");
    QTest::addColumn<uint>("value");
    QTest::addColumn<int>("index");
    QTest::addColumn<uint>("userColour");
    QTest::addColumn<int>("changes");

    QTest::newRow("standard colour") << QList<uint>{} << 65535u << 11 << 16777215u << 1;
    // A new box already holds 0 at index 0, so setting 0 again fires nothing.
    QTest::newRow("the value it has") << QList<uint>{} << 0u << 0 << 16777215u << 0;
    QTest::newRow("last standard colour") << QList<uint>{} << 16777215u << 15 << 16777215u << 1;
    QTest::newRow("other colour") << QList<uint>{} << 0x123456u << ColorCombo::OtherIndex << 0x123456u << 1;
    QTest::newRow("same other colour again")
        << QList<uint>{0x123456u} << 0x123456u << ColorCombo::OtherIndex << 0x123456u << 0;
    QTest::newRow("another other colour")
        << QList<uint>{0x123456u} << 0x654321u << ColorCombo::OtherIndex << 0x654321u << 1;
    // 255 finds standard entry 9, while the earlier other colour 0x123456 stays the user colour.
    QTest::newRow("standard after other keeps the user colour")
        << QList<uint>{0x123456u} << 255u << 9 << 0x123456u << 1;
    // The low bytes alone would match entry 9, but the set high byte sends the value to the Other
    // entry.
    QTest::newRow("high byte set is no standard colour")
        << QList<uint>{} << 0xFF0000FFu << ColorCombo::OtherIndex << 0xFF0000FFu << 1;
}

void TestColorCombo::setValue()
{
    QFETCH(QList<uint>, before);
    QFETCH(uint, value);
    QFETCH(int, index);
    QFETCH(uint, userColour);
    QFETCH(int, changes);

    ColorCombo list;
    for (uint colour : before)
        list.SetValue(colour);
    QSignalSpy changed(&list, &ColorCombo::Changed);
    list.SetValue(value);
    QCOMPARE(list.currentIndex(), index);
    QCOMPARE(list.Value(), value);
    QCOMPARE(list.UserColour(), userColour);
    QCOMPARE(changed.size(), changes);
}

void TestColorCombo::operatorPickRaisesChanged()
{
    ColorCombo list;
    QCOMPARE(list.count(), 17);
    QCOMPARE(list.itemText(ColorCombo::OtherIndex), QStringLiteral("Other..."));
    QSignalSpy changed(&list, &ColorCombo::Changed);
    QTest::keyClick(&list, Qt::Key_End);
    QCOMPARE(list.currentIndex(), ColorCombo::OtherIndex);
    QCOMPARE(list.Value(), 16777215u);
    QCOMPARE(changed.size(), 1);
    // Programmatic selection is no pick.
    list.setCurrentIndex(3);
    QCOMPARE(changed.size(), 1);
}

QTEST_MAIN(TestColorCombo)
#include "tst_ColorCombo.moc"
