/*
 * Writes sample output for a race of 24 entrants to /tmp/lists-samples: result files with a team
 * ranking, a PDF certificate for number 1, and a second set of result files ranked by net time.
 * Only the success of each write is checked; the files are there to be looked at.
 */
#include "results/Certificate.h"
#include "results/ResultWriters.h"
#include "results/TeamRanking.h"

#include <QTest>

class Samples : public QObject
{
    Q_OBJECT
private slots:
    void write()
    {
        const QStringList clubs{"TSV Grün-Weiß Öhringen-Unterheimbach 1887 e.V.", "LG Nord", "LG Nord e.V.",
                                "SV Blau-Gelb Düsseldorf-Süd", "", "Lauftreff Müggelsee", "ASV Köln"};
        const QStringList last{"Müller", "Schäfer", "Weiß", "Özdemir", "Groß", "Bäcker", "Kühn", "Fröhlich",
                               "Jäger", "Köhler", "Lüdtke", "Straßer"};
        const QStringList first{"Jörg", "Anna-Lena", "Björn", "Sören", "Käthe", "Zoë", "Ülkü", "Marie"};
        QList<Participant> people;
        QList<QStringList> rows;
        QMap<QString, ParticipantStatus> marks;
        for (int i = 1; i <= 24; ++i) {
            // Names, clubs, sex and birth year cycle through the lists by number; every third
            // entrant is female, and club index 4 gives an empty club.
            people.append({QString::number(i), last.at(i % last.size()), first.at(i % first.size()),
                           clubs.at(i % clubs.size()), i % 3 == 0 ? Gender::Female : Gender::Male,
                           1950 + (i * 7) % 60, "", ""});
            // Numbers 1 to 21 get a protocol time, for example i = 1 gives "39.07,13"; numbers 22
            // to 24 have none.
            if (i <= 21)
                rows << QStringList{QString(), QString::number(i),
                                    QStringLiteral("%1.%2,%3").arg(38 + i).arg(i * 7 % 60, 2, 10, QChar(u'0')).arg(i * 13 % 100, 2, 10, QChar(u'0')),
                                    QString(), QString()};
        }
        // Number 5 is disqualified despite its time; 22 and 23 get a mark, and 24 has neither a
        // time nor a mark.
        marks.insert("5", ParticipantStatus::Dsq);
        marks.insert("22", ParticipantStatus::Dnf);
        marks.insert("23", ParticipantStatus::Dns);
        ResultList list = BuildResultList(rows, ParticipantList(people), marks,
                                          {"31. Öhringer Stadtlauf", QDate(2026, 5, 10), QTime(9, 30), 10000},
                                          TimeRounding::UpToSeconds);
        TeamRules rules;
        rules.MixedMinWomen = 1;
        // The two LG Nord spellings count as one club for the teams.
        rules.SameClub = {{"LG Nord e.V.", "LG Nord"}};
        list.Teams = RankTeams(list, rules);
        list.TeamRule = TeamRuleText(rules);
        QStringList written;
        QString error;
        QVERIFY2(WriteResultFiles(list, 15, "/tmp/lists-samples", "Ergebnisliste", &written, &error), qPrintable(error));
        QVERIFY(WriteCertificatesPdf(list, {CertificateEntry(list, "1")}, {DefaultCertificateHtml(), QString()},
                                     "/tmp/lists-samples/Urkunde-1.pdf", &error));
        ContestTimes contest;
        contest.Name = "Halbmarathon";
        contest.DistanceMetres = 21097;
        contest.HasStartMat = true;
        contest.RankByNet = true;
        // Each row's gun time grows by 61 s per number and its net time by 60.5 s, less 9 s times
        // the number modulo 4, so the net order differs from the gun order.
        for (int r = 1; r <= 21; ++r)
            contest.Times.insert(r, {"Halbmarathon", 4000000 + r * 61000, 3990000 + r * 60500 - (r % 4) * 9000, r == 4, {}});
        const ResultList net = BuildResultList(rows, ParticipantList(people), marks,
                                               {"31. Öhringer Stadtlauf", QDate(2026, 5, 10), QTime(9, 30), 10000},
                                               TimeRounding::UpToSeconds, contest);
        QVERIFY(WriteResultFiles(net, 15, "/tmp/lists-samples", "Netto", &written, &error));
    }
};
QTEST_MAIN(Samples)
#include "tst_ZzSamples.moc"
