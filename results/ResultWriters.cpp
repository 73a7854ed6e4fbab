#include "results/ResultWriters.h"

#include "base/SafeFile.h"

#include <QDir>

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <thread>
#include <vector>

QStringList ResultFilePaths(int formats, const QString& folder, const QString& baseName, bool teams)
{
    const QDir dir(folder);
    QStringList paths;
    for (const auto& [format, extension] : {std::pair{ResultPdfFormat, ".pdf"}, std::pair{ResultXlsxFormat, ".xlsx"},
                                            std::pair{ResultHtmlFormat, ".html"}, std::pair{ResultCsvFormat, ".csv"}}) {
        if (formats & format)
            paths << dir.absoluteFilePath(baseName + QLatin1String(extension));
    }
    if (teams && (formats & ResultCsvFormat))
        paths << dir.absoluteFilePath(baseName + TeamFileSuffix + QStringLiteral(".csv"));
    return paths;
}

bool WriteResultFiles(const ResultList& given, int formats, const QString& folder, const QString& baseName,
                      QStringList* written, QString* error, QStringList* undrawn)
{
    // The teams' runners as every format writes them, worked out once for all.
    ResultList list = given;
    for (TeamGroup& group : list.Teams) {
        for (Team& team : group.Teams)
            team.MemberTexts = TeamMemberTexts(list, team);
    }

    struct Job
    {
        QString Path;
        std::function<QString()> Write; // the error text, empty when written
        QString Error;
    };
    const auto bytesJob = [](const QString& path, std::function<QByteArray()> make) {
        return [path, make] {
            return SaveFileBytes(path, make()) ? QString()
                                               : QStringLiteral("Die Datei \"%1\" kann nicht geschrieben werden.")
                                                     .arg(QDir::toNativeSeparators(path));
        };
    };
    // The costliest first (the paths' order): each lane below takes the next job when it is free,
    // so on two cores the PDF and the workbook start at once and the others follow where one is done.
    std::vector<Job> jobs;
    QStringList pdfUndrawn;
    for (const QString& path : ResultFilePaths(formats, folder, baseName, !list.Teams.isEmpty())) {
        if (path.endsWith(TeamFileSuffix + QStringLiteral(".csv"))) {
            jobs.push_back({path, bytesJob(path, [&list] { return TeamCsv(list); }), {}});
        } else if (path.endsWith(QLatin1String(".pdf"))) {
            jobs.push_back({path,
                            [&list, path, &pdfUndrawn] {
                                QString text;
                                return WriteResultPdf(list, path, &text, &pdfUndrawn) ? QString() : text;
                            },
                            {}});
        } else if (path.endsWith(QLatin1String(".xlsx"))) {
            jobs.push_back({path,
                            [&list, path] {
                                QString text;
                                return WriteResultXlsx(list, path, &text) ? QString() : text;
                            },
                            {}});
        } else if (path.endsWith(QLatin1String(".html"))) {
            jobs.push_back({path, bytesJob(path, [&list] { return ResultHtml(list); }), {}});
        } else {
            jobs.push_back({path, bytesJob(path, [&list] { return ResultCsv(list); }), {}});
        }
    }

    // As many lanes as cores (more threads than cores would only slow the PDF, the longest job);
    // this thread is one of them.
    std::atomic<size_t> next = 0;
    const auto lane = [&jobs, &next] {
        for (size_t index = next++; index < jobs.size(); index = next++)
            jobs[index].Error = jobs[index].Write();
    };
    const size_t lanes = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, std::max<size_t>(jobs.size(), 1));
    std::vector<std::future<void>> others;
    for (size_t n = 1; n < lanes; ++n)
        others.push_back(std::async(std::launch::async, lane));
    lane();
    for (std::future<void>& other : others)
        other.get();

    QStringList errors;
    for (const Job& job : jobs) {
        if (job.Error.isEmpty())
            *written << job.Path;
        else
            errors << job.Error;
    }
    if (undrawn)
        *undrawn += pdfUndrawn;
    if (!errors.isEmpty())
        *error = errors.join(u'\n');
    return errors.isEmpty();
}
