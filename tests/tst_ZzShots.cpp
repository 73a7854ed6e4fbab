/*
 * Saves screenshots into /tmp/lists-samples: one of the result list dialog with the team option
 * ticked and two groups of similar club names shown, and one of the certificate window fed an
 * empty result list.
 */
#include "app/CertificateWindow.h"
#include "app/ResultListDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QTest>

class Shots : public QObject
{
    Q_OBJECT
private slots:
    void shoot()
    {
        ResultListDialog dialog({"", QDate(2026, 5, 10), QTime(9, 30), 10000}, "/tmp");
        dialog.findChild<QCheckBox*>("cbTeams")->setChecked(true);
        dialog.ShowSimilarClubs({{"LG Nord", "LG Nord e.V.", "lg nord"}, {"TSV Grün-Weiß Öhr", "TSV Gruen-Weiss Oehr"}});
        dialog.show();
        // The short wait lets each window lay out and paint before it is grabbed.
        QTest::qWait(100);
        dialog.grab().save("/tmp/lists-samples/dialog.png");
        CertificateWindow window([] { return ResultList(); }, "/tmp");
        window.show();
        QTest::qWait(100);
        window.grab().save("/tmp/lists-samples/certwin.png");
    }
};
QTEST_MAIN(Shots)
#include "tst_ZzShots.moc"
