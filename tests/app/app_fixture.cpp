/*
 * Test helpers that find the window's documents and data folders and the shipped preset sets,
 * empty them for a first start, and write or snapshot preset folders on disk. write_bank_set
 * builds bank folders of generated presets, while files_below and file_contents capture a folder
 * so a test can compare it before and after a workflow. A failed QVERIFY or QCOMPARE here returns
 * from the helper only, not from the calling test.
 */
#include "app_fixture.h"

#include "sorvex_gui/paths.h"
#include "sorvex_gui/preset_helper.h"
#include "sorvex_gui/run_lock.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QtTest>

namespace app_fixture {

QString documents_folder()
{
    return sorvex_paths::documents_folder();
}

QString data_folder()
{
    return sorvex_paths::data_folder();
}

QString documents_lock_name()
{
    return QFileInfo(run_lock::documents_lock(documents_folder())).fileName();
}

QString shipped_resources()
{
    return QDir::cleanPath(
        QCoreApplication::applicationDirPath() + QStringLiteral("/../Resources"));
}

void reset_user_folders()
{
    QDir(documents_folder()).removeRecursively();
    QDir(data_folder()).removeRecursively();
}

proto::Preset make_preset(std::uint32_t id, const std::string& name)
{
    proto::Preset preset;
    preset.set_id(id);
    preset.set_name(name);
    // The cutoff follows the id so that each slot's file differs: slot 64 gets 0.25.
    preset.mutable_vcf()->set_input_cutoff(float(id) / 256.0f);
    return preset;
}

void write_bank_set(const QString& path, const std::string& prefix, int banks)
{
    for (int bank = 0; bank < banks; ++bank) {
        // 'A' + bank names the folders "BANK A" to "BANK D" when banks is 4.
        QVERIFY(QDir().mkpath(path + QStringLiteral("/BANK ") + QChar('A' + bank)));
        // Bank b covers slots b*64 to b*64+63; bank 1, for example, writes ids 64 to 127.
        for (std::uint32_t slot = bank * 64; slot < std::uint32_t(bank + 1) * 64; ++slot)
            QVERIFY(preset_helper::preset_to_text(
                make_preset(slot, prefix + std::to_string(slot)), path));
    }
}

QStringList files_below(const QString& path)
{
    QStringList files;
    QDirIterator it(path, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(path).relativeFilePath(it.next());
    // Sorting makes the list independent of the order the iterator visits entries.
    files.sort();
    return files;
}

QMap<QString, QByteArray> file_contents(const QString& path)
{
    QMap<QString, QByteArray> files;
    for (const QString& name : files_below(path)) {
        QFile file(path + QLatin1Char('/') + name);
        // A file that cannot be opened is left out of the map, not reported.
        if (file.open(QIODevice::ReadOnly))
            files.insert(name, file.readAll());
    }
    return files;
}

QString datesaves_folder()
{
    return data_folder() + QStringLiteral("/datesaves");
}

void seed_shipped_sets()
{
    const QString shipped = shipped_resources();
    const std::pair<QString, QString> copies[] = {
        {shipped + QStringLiteral("/temporary"), documents_folder() + QStringLiteral("/FACTORY")},
        {shipped + QStringLiteral("/INITIAL"), documents_folder() + QStringLiteral("/INITIAL")},
        {shipped + QStringLiteral("/temporary"),
            data_folder() + QStringLiteral("/drafts/last_import_v2_old")},
    };
    for (const auto& [from, to] : copies) {
        const QStringList files = files_below(from);
        // Each shipped set must hold 256 files, four banks of 64.
        QCOMPARE(files.size(), 256);
        for (const QString& file : files) {
            // files_below gives nested paths, so each file's bank folder is made before the copy.
            QVERIFY(QDir().mkpath(QFileInfo(to + QLatin1Char('/') + file).path()));
            QVERIFY(QFile::copy(from + QLatin1Char('/') + file, to + QLatin1Char('/') + file));
        }
    }
}

} // namespace app_fixture
