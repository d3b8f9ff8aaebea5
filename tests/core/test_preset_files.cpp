// Preset files are the musician's sounds on disk: these tests pin down their
// names, their bank folders, their bytes and what happens when a write fails.
#include "every_field.h"
#include "full_disk.h"
#include "test_main.h"

#include "sorvex_gui/preset_dir.h"
#include "sorvex_gui/preset_helper.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(static_cast<char>(v));
    return out;
}

proto::Preset make_preset(std::uint32_t id, const std::string& name)
{
    proto::Preset p;
    p.set_id(id);
    p.set_name(name);
    return p;
}

void make_bank_set(const QString& root)
{
    for (const char* bank : {"BANK A", "BANK B", "BANK C", "BANK D"})
        QVERIFY(QDir().mkpath(root + '/' + bank));
}

QByteArray read_all(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

bool write_raw(const QString& path, const QByteArray& content)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

QByteArray varint(qint64 value)
{
    QByteArray out;
    do {
        const int low = int(value & 0x7F);
        value >>= 7;
        out.append(char(value ? low | 0x80 : low));
    } while (value);
    return out;
}

// A file of `size` bytes that reads whole as a preset named `name`: the
// preset, then an unknown field (99, bytes) of zeros up to the size. The
// zeros are a hole in the file, written by no one.
bool write_padded_preset(const QString& path, const std::string& name, qint64 size)
{
    const QByteArray preset = preset_helper::preset_to_byteArray(make_preset(7, name));
    const QByteArray tag = bytes({0x9A, 0x06});
    qint64 padding = size - preset.size() - tag.size();
    while (padding >= 0 && preset.size() + tag.size() + varint(padding).size() + padding != size)
        --padding;
    if (padding < 0 || !write_raw(path, preset + tag + varint(padding)))
        return false;
    QFile file(path);
    return file.resize(size);
}

bool set_modified(const QString& path, const QDateTime& time)
{
    QFile file(path);
    return file.open(QIODevice::ReadWrite)
        && file.setFileTime(time, QFileDevice::FileModificationTime);
}

} // namespace

class test_preset_files : public QObject {
    Q_OBJECT

private slots:
    void fast_read_data()
    {
        QTest::addColumn<QString>("file_name");
        QTest::addColumn<bool>("has_name");
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << "005.Lead.sorvexpr" << true << "Lead";
        QTest::newRow("dots in name") << "017.My.Pad.sorvexpr" << true << "My.Pad";
        QTest::newRow("short number shifts") << "5.ABCD.sorvexpr" << true << "CD";
        QTest::newRow("long number shifts") << "1234.Lead.sorvexpr" << true << ".Lead";
        QTest::newRow("empty name, two dots") << "005..sorvexpr" << true << "";
        QTest::newRow("empty name, one dot") << "005.sorvexpr" << true << "";
        QTest::newRow("extension case") << "005.Lead.SORVEXPR" << false << "";
        QTest::newRow("trailing extension") << "005.Lead.sorvexpr.bak" << false << "";
        QTest::newRow("no number") << "Lead.sorvexpr" << false << "";
        QTest::newRow("bare extension") << "sorvexpr" << false << "";
        QTest::newRow("utf8 name") << QString::fromUtf8("042.Kl\xc3\xa4ng.sorvexpr") << true
                                   << QString::fromUtf8("Kl\xc3\xa4ng");
    }

    void fast_read()
    {
        QFETCH(QString, file_name);
        QFETCH(bool, has_name);
        QFETCH(QString, name);
        // Only the name is looked at: the file need not exist.
        const auto result = preset_helper::fast_read(QFileInfo("/nowhere/" + file_name));
        QCOMPARE(result.has_value(), has_name);
        if (has_name)
            QCOMPARE(QString::fromStdString(*result), name);
    }

    void shown_name_data()
    {
        QTest::addColumn<QString>("file_name");
        QTest::addColumn<QString>("content"); // "missing", "garbage" or the stored name
        QTest::addColumn<bool>("has_name");
        QTest::addColumn<QString>("shown");
        // The program's own names: the name in them, the file not read.
        QTest::newRow("own, missing") << "005.Lead.sorvexpr"
                                      << "missing" << true << "Lead";
        QTest::newRow("own, another name inside") << "005.Lead.sorvexpr"
                                                  << "Pad" << true << "Lead";
        QTest::newRow("own, dots in the name") << "017.My.Pad.sorvexpr"
                                               << "missing" << true << "My.Pad";
        QTest::newRow("own, empty name") << "005..sorvexpr"
                                         << "missing" << true << "";
        // Other tools' names: the name the preset holds.
        QTest::newRow("one digit") << "0.ABCDEFG.sorvexpr"
                                   << "ABCDEFG" << true << "ABCDEFG";
        QTest::newRow("four digits") << "1234.Lead.sorvexpr"
                                     << "Lead" << true << "Lead";
        QTest::newRow("no name part") << "005.sorvexpr"
                                      << "Bass" << true << "Bass";
        QTest::newRow("a sign") << "+05.Lead.sorvexpr"
                                << "Lead" << true << "Lead";
        QTest::newRow("another name inside") << "5.ABCD.sorvexpr"
                                             << "My Pad" << true << "My Pad";
        QTest::newRow("an empty name inside") << "5.ABCD.sorvexpr"
                                              << "" << true << "";
        // Unreadable: what lies between the first dot and the extension.
        QTest::newRow("garbage") << "5.ABCD.sorvexpr"
                                 << "garbage" << true << "ABCD";
        QTest::newRow("missing") << "1234.Lead.sorvexpr"
                                 << "missing" << true << "Lead";
        QTest::newRow("garbage, no name part") << "005.sorvexpr"
                                               << "garbage" << true << "";
        // No preset file's name: nothing, whatever the file holds.
        QTest::newRow("no number") << "Lead.sorvexpr"
                                   << "Lead" << false << "";
        QTest::newRow("extension case") << "005.Lead.SORVEXPR"
                                        << "Lead" << false << "";
    }

    // Other tools name their preset files in other ways; cut at the
    // program's own positions, their names would come out shifted.
    void shown_name()
    {
        QFETCH(QString, file_name);
        QFETCH(QString, content);
        QFETCH(bool, has_name);
        QFETCH(QString, shown);
        QTemporaryDir dir;
        const QString path = dir.path() + '/' + file_name;
        if (content == QLatin1String("garbage"))
            QVERIFY(write_raw(path, "\xff\xff not a preset"));
        else if (content != QLatin1String("missing"))
            QVERIFY(write_raw(
                path, preset_helper::preset_to_byteArray(make_preset(7, content.toStdString()))));
        const auto result = preset_helper::shown_name(path, file_name);
        QCOMPARE(result.has_value(), has_name);
        if (has_name)
            QCOMPARE(*result, shown);
    }

    void a_file_past_the_bound_is_no_preset_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("shown");
        const qint64 bound = preset_helper::max_file_bytes;
        QTest::newRow("as large as a preset can be") << bound << "Pad";
        QTest::newRow("a byte larger") << bound + 1 << "ABCD";
        QTest::newRow("300 MB") << qint64(300) * 1024 * 1024 << "ABCD";
    }

    // Another tool's file is opened to name its preset, and may be anything
    // of that name: a video read whole would hold its size in memory at
    // every scan of the library, and at every SEND or SAVE that reads it.
    // What the program writes, it reads back: a preset that encodes past the
    // bound is never written, and an earlier file of its name stays.
    void a_file_past_the_bound_is_no_preset()
    {
        QFETCH(qint64, size);
        QFETCH(QString, shown);
        QTemporaryDir dir;
        const QString path = dir.path() + "/5.ABCD.sorvexpr";
        QVERIFY(write_padded_preset(path, "Pad", size));
        QCOMPARE(QFileInfo(path).size(), size);
        if (size < 1024 * 1024) {
            const auto whole = preset_helper::byteArray_to_preset(read_all(path));
            QVERIFY(whole);
            QCOMPARE(whole->name(), std::string("Pad"));
            const bool fits = size <= preset_helper::max_file_bytes;
            QCOMPARE(preset_helper::fits_in_file(*whole), fits);
            for (const auto how :
                {preset_helper::durability::synced, preset_helper::durability::deferred}) {
                QTemporaryDir set;
                make_bank_set(set.path());
                const QString written = set.path() + "/BANK A/007.Pad.sorvexpr";
                const QByteArray earlier
                    = preset_helper::preset_to_byteArray(make_preset(7, "Pad"));
                QVERIFY(write_raw(written, earlier));
                errno = 0;
                QCOMPARE(preset_helper::preset_to_text(*whole, set.path(), how), fits);
                QCOMPARE(read_all(written), fits ? read_all(path) : earlier);
                if (!fits)
                    QCOMPARE(errno, EFBIG);
            }
        }
        QCOMPARE(*preset_helper::shown_name(path, QStringLiteral("5.ABCD.sorvexpr")), shown);
        // Loading, sending and saving read it within the same bound.
        QFile file(path);
        const auto read = preset_helper::preset_from_text_w_diagnostics(file);
        if (shown == QLatin1String("Pad"))
            QCOMPARE(std::get<proto::Preset>(read).name(), std::string("Pad"));
        else
            QCOMPARE(std::get<preset_helper::err>(read), preset_helper::err::wrong_format);
    }

    void another_tool_s_file_is_read_again_once_changed_data()
    {
        QTest::addColumn<QString>("rewritten"); // the name the file holds afterwards
        QTest::addColumn<int>("later"); // seconds added to its modification time
        QTest::addColumn<bool>("replaced"); // by a new file renamed over it
        QTest::addColumn<QString>("shown");
        QTest::newRow("unchanged") << "Old" << 0 << false << "Old";
        // As cp -p and rsync -t leave a file, or FAT's 2-second clock.
        QTest::newRow("same size, same time") << "New" << 0 << false << "New";
        QTest::newRow("same size, later") << "New" << 2 << false << "New";
        QTest::newRow("another size, same time") << "Newer" << 0 << false << "Newer";
        QTest::newRow("a new file, same size and time") << "New" << 0 << true << "New";
    }

    // Every rescan of the library names the same files again, and takes
    // what the scan before read of them only while they are the same files
    // as they were.
    void another_tool_s_file_is_read_again_once_changed()
    {
        QFETCH(QString, rewritten);
        QFETCH(int, later);
        QFETCH(bool, replaced);
        QFETCH(QString, shown);
        QTemporaryDir dir;
        const QString file_name = QStringLiteral("5.ABCD.sorvexpr");
        const QString path = dir.path() + '/' + file_name;
        QVERIFY(write_raw(path, preset_helper::preset_to_byteArray(make_preset(7, "Old"))));
        // A time the file system keeps exactly, to be set again.
        const QDateTime modified = QDateTime::fromSecsSinceEpoch(1700000000);
        QVERIFY(set_modified(path, modified));
        // Only a file that has settled is kept.
        QTest::qSleep(2 * int(foreign_names::settling.count()));
        foreign_names first;
        QCOMPARE(*preset_helper::shown_name(path, file_name, {}, first), QStringLiteral("Old"));
        QCOMPARE(first.size(), 1);

        const QByteArray bytes
            = preset_helper::preset_to_byteArray(make_preset(7, rewritten.toStdString()));
        if (replaced) {
            QVERIFY(write_raw(path + ".new", bytes));
            QVERIFY(set_modified(path + ".new", modified));
            QVERIFY(::rename(QFile::encodeName(path + ".new").constData(),
                        QFile::encodeName(path).constData())
                == 0);
        } else if (rewritten != QLatin1String("Old")) {
            QVERIFY(write_raw(path, bytes));
            QVERIFY(set_modified(path, modified.addSecs(later)));
        }
        QCOMPARE(QFileInfo(path).lastModified(), modified.addSecs(later));
        foreign_names second;
        QCOMPARE(*preset_helper::shown_name(path, file_name, first, second), shown);
        // What the file held goes on to the next scan while it stays as it is.
        if (!replaced && rewritten == QLatin1String("Old"))
            QCOMPARE(second.size(), 1);
    }

    // The file system's clock moves in ticks: a file read within one of its
    // last change might change again unseen, and is read again next time.
    void a_file_read_as_it_is_written_is_not_kept()
    {
        QTemporaryDir dir;
        const QString file_name = QStringLiteral("5.ABCD.sorvexpr");
        const QString path = dir.path() + '/' + file_name;
        QVERIFY(write_raw(path, preset_helper::preset_to_byteArray(make_preset(7, "Lead"))));
        foreign_names met;
        QCOMPARE(*preset_helper::shown_name(path, file_name, {}, met), QStringLiteral("Lead"));
        QCOMPARE(met.size(), 0);
    }

    void nibble_form_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("nibbles");
        QTest::newRow("empty") << QByteArray() << QByteArray();
        QTest::newRow("FF") << bytes({0xFF}) << bytes({0x0F, 0x0F});
        QTest::newRow("12") << bytes({0x12}) << bytes({0x02, 0x01});
        QTest::newRow("preset id 5 name A")
            << bytes({0x08, 0x05, 0x12, 0x01, 0x41})
            << bytes({0x08, 0x00, 0x05, 0x00, 0x02, 0x01, 0x01, 0x00, 0x01, 0x04});
    }

    void nibble_form()
    {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, nibbles);
        QCOMPARE(preset_helper::byte_array_to_sys(input), nibbles);
    }

    void bank_folder_of_slot_data()
    {
        QTest::addColumn<uint>("id");
        QTest::addColumn<QString>("relative_path");
        QTest::newRow("0") << 0u << "BANK A/000.Pad 1.sorvexpr";
        QTest::newRow("63") << 63u << "BANK A/063.Pad 1.sorvexpr";
        QTest::newRow("64") << 64u << "BANK B/064.Pad 1.sorvexpr";
        QTest::newRow("127") << 127u << "BANK B/127.Pad 1.sorvexpr";
        QTest::newRow("128") << 128u << "BANK C/128.Pad 1.sorvexpr";
        QTest::newRow("191") << 191u << "BANK C/191.Pad 1.sorvexpr";
        QTest::newRow("192") << 192u << "BANK D/192.Pad 1.sorvexpr";
        QTest::newRow("255") << 255u << "BANK D/255.Pad 1.sorvexpr";
        QTest::newRow("300") << 300u << "BANK D/300.Pad 1.sorvexpr";
    }

    void bank_folder_of_slot()
    {
        QFETCH(uint, id);
        QFETCH(QString, relative_path);
        QTemporaryDir dir;
        make_bank_set(dir.path());
        const proto::Preset preset = make_preset(id, "Pad 1");
        QVERIFY(preset_helper::preset_to_text(preset, dir.path()));
        const QString path = dir.path() + '/' + relative_path;
        QCOMPARE(read_all(path), preset_helper::preset_to_byteArray(preset));
        QCOMPARE(preset_helper::file_path(dir.path(), id, "Pad 1"), path);
    }

    void empty_name_gives_two_dots()
    {
        QTemporaryDir dir;
        make_bank_set(dir.path());
        QVERIFY(preset_helper::preset_to_text(make_preset(7, ""), dir.path()));
        QVERIFY(QFile::exists(dir.path() + "/BANK A/007..sorvexpr"));
    }

    // Serialising never checks `id`: a preset without one is written as it
    // is (and reads back as no preset) rather than stopping the program.
    void a_preset_without_id_is_written_as_it_is()
    {
        proto::Preset no_id;
        no_id.set_name("A");
        QCOMPARE(preset_helper::preset_to_byteArray(no_id), bytes({0x12, 0x01, 0x41}));
        QCOMPARE(preset_helper::byte_array_to_sys(preset_helper::preset_to_byteArray(no_id)),
            bytes({0x02, 0x01, 0x01, 0x00, 0x01, 0x04}));

        QTemporaryDir dir;
        make_bank_set(dir.path());
        QVERIFY(preset_helper::preset_to_text(no_id, dir.path()));
        QFile file(dir.path() + "/BANK A/000.A.sorvexpr");
        QCOMPARE(read_all(file.fileName()), bytes({0x12, 0x01, 0x41}));
        const auto back = preset_helper::preset_from_text_w_diagnostics(file);
        QVERIFY(std::holds_alternative<preset_helper::err>(back));
        QCOMPARE(std::get<preset_helper::err>(back), preset_helper::err::wrong_format);
    }

    void round_trip_every_section_and_unknown_field()
    {
        proto::Preset full;
        int counter = 0;
        QVERIFY(sorvex_test::fill_every_field(full, counter));
        full.set_id(130);
        full.set_name("Everything");
        // An unknown field (number 99) and an unknown enum value (mode 9 in a
        // modulator) must survive a file round trip byte for byte.
        QByteArray encoded = preset_helper::preset_to_byteArray(full) + bytes({0x98, 0x06, 0x07});
        auto with_unknown = preset_helper::byteArray_to_preset(encoded);
        QVERIFY(with_unknown);
        QCOMPARE(preset_helper::preset_to_byteArray(*with_unknown), encoded);

        QTemporaryDir dir;
        make_bank_set(dir.path());
        QVERIFY(preset_helper::preset_to_text(*with_unknown, dir.path()));
        const QString path = dir.path() + "/BANK C/130.Everything.sorvexpr";
        QCOMPARE(read_all(path), encoded);

        QFile file(path);
        const auto back = preset_helper::preset_from_text(file);
        QVERIFY(back);
        QVERIFY(!file.isOpen());
        QCOMPARE(preset_helper::preset_to_byteArray(*back), encoded);
        QVERIFY(back->sequencer().note_settings_size() == 2);
        QVERIFY(back->pitch_wheel().semitones() < 0);
    }

    void readers_report_why_data()
    {
        QTest::addColumn<bool>("exists");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("reason");
        QTest::newRow("missing") << false << QByteArray() << int(preset_helper::err::cant_open);
        QTest::newRow("empty") << true << QByteArray() << int(preset_helper::err::wrong_format);
        QTest::newRow("no id") << true << bytes({0x12, 0x01, 0x41})
                               << int(preset_helper::err::wrong_format);
        QTest::newRow("text") << true << QByteArray("not a preset\n")
                              << int(preset_helper::err::wrong_format);
    }

    void readers_report_why()
    {
        QFETCH(bool, exists);
        QFETCH(QByteArray, content);
        QFETCH(int, reason);
        QTemporaryDir dir;
        const QString path = dir.path() + "/005.Lead.sorvexpr";
        if (exists)
            QVERIFY(write_raw(path, content));

        QFile file(path);
        const auto result = preset_helper::preset_from_text_w_diagnostics(file);
        QVERIFY(std::holds_alternative<preset_helper::err>(result));
        QCOMPARE(int(std::get<preset_helper::err>(result)), reason);
        QVERIFY(!file.isOpen());
        QFile again(path);
        QVERIFY(!preset_helper::preset_from_text(again));
    }

    void file_content_wins_over_file_name()
    {
        QTemporaryDir dir;
        const QString path = dir.path() + "/005.Lead.sorvexpr";
        QVERIFY(write_raw(path, preset_helper::preset_to_byteArray(make_preset(9, "Nine"))));
        QFile file(path);
        const auto result = preset_helper::preset_from_text_w_diagnostics(file);
        QVERIFY(std::holds_alternative<proto::Preset>(result));
        QCOMPARE(std::get<proto::Preset>(result).id(), 9u);
    }

    void file_names_hold_what_every_system_takes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("file_name");
        QTest::newRow("slash") << "A/B"
                               << "005.A_B.sorvexpr";
        QTest::newRow("parent") << "../..x"
                                << "005..._..x.sorvexpr";
        QTest::newRow("backslash") << "C:\\x"
                                   << "005.C__x.sorvexpr";
        QTest::newRow("tab and newline") << "a\tb\nc"
                                         << "005.a_b_c.sorvexpr";
        QTest::newRow("dots stay") << "..."
                                   << "005.....sorvexpr";
        // Windows refuses these in a file name; a library copied there
        // must still open.
        QTest::newRow("question mark") << "WHY?"
                                       << "005.WHY_.sorvexpr";
        QTest::newRow("colon") << "A:B"
                               << "005.A_B.sorvexpr";
        QTest::newRow("every character Windows refuses") << "<>:\"|?*"
                                                         << "005._______.sorvexpr";
        QTest::newRow("what the name editor takes stays") << "# +%-._1"
                                                          << "005.# +%-._1.sorvexpr";
        // ".sorvexpr" follows: the name's last character is never the file
        // name's.
        QTest::newRow("a trailing dot") << "AB."
                                        << "005.AB..sorvexpr";
        QTest::newRow("a trailing blank") << "AB "
                                          << "005.AB .sorvexpr";
    }

    // A name never leads out of its bank folder, and its file can be made on
    // every system the program runs on; the preset inside keeps its name, and
    // the program reads the file back under its file name's form.
    void file_names_hold_what_every_system_takes()
    {
        QFETCH(QString, name);
        QFETCH(QString, file_name);
        QTemporaryDir dir;
        make_bank_set(dir.path());
        const proto::Preset preset = make_preset(5, name.toStdString());
        QVERIFY(preset_helper::preset_to_text(preset, dir.path()));

        const QStringList written = QDir(dir.path() + "/BANK A").entryList(QDir::Files);
        QCOMPARE(written, QStringList{file_name});
        QCOMPARE(QDir(dir.path() + "/BANK A").entryList(QDir::Dirs | QDir::NoDotAndDotDot),
            QStringList{});
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), 4);
        // The name inside the file is the instrument's, unchanged.
        const QString path = dir.path() + "/BANK A/" + file_name;
        QFile file(path);
        QCOMPARE(QString::fromStdString(preset_helper::preset_from_text(file)->name()), name);
        const QString name_part = file_name.mid(4).chopped(9);
        QCOMPARE(preset_helper::name_part(5, name.toStdString()), name_part);
        QCOMPARE(QString::fromStdString(*preset_helper::fast_read(QFileInfo(path))), name_part);
        QCOMPARE(*preset_helper::shown_name(path, file_name), name_part);
    }

    void long_names_are_cut_in_the_file_name_only_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("name_part"); // in the file name
        const QString a242(242, QLatin1Char('a'));
        QTest::newRow("242 bytes fit") << a242 << a242;
        QTest::newRow("243 bytes") << a242 + "b" << a242;
        QTest::newRow("300 bytes")
            << QString(300, QLatin1Char('c')) << QString(242, QLatin1Char('c'));
        QTest::newRow("two-byte characters")
            << QString(130, QChar(0xE9)) << QString(121, QChar(0xE9));
        QTest::newRow("three-byte characters")
            << QString(100, QChar(0x65E5)) << QString(80, QChar(0x65E5));
        const QString face = QString::fromUtf8("\xF0\x9F\x98\x80");
        QTest::newRow("four-byte characters, never split")
            << "a" + face.repeated(61) << "a" + face.repeated(60);
        QTest::newRow("slashes and a cut")
            << "/" + QString(250, QLatin1Char('d')) << "_" + QString(241, QLatin1Char('d'));
    }

    // A name the file system cannot take whole is shortened in the file name;
    // the preset inside keeps it whole.
    void long_names_are_cut_in_the_file_name_only()
    {
        QFETCH(QString, name);
        QFETCH(QString, name_part);
        QCOMPARE(preset_helper::name_part(200, name.toStdString()), name_part);
        const QString file_name = preset_helper::file_name(200, name.toStdString());
        QCOMPARE(file_name, "200." + name_part + ".sorvexpr");
        QVERIFY(file_name.toUtf8().size() <= 255);

        for (const auto how :
            {preset_helper::durability::synced, preset_helper::durability::deferred}) {
            QTemporaryDir dir;
            make_bank_set(dir.path());
            QVERIFY(preset_helper::preset_to_text(
                make_preset(200, name.toStdString()), dir.path(), how));
            const QFileInfoList written = QDir(dir.path() + "/BANK D").entryInfoList(QDir::Files);
            QCOMPARE(written.size(), 1);
            QCOMPARE(written.first().fileName(), file_name);
            QCOMPARE(QString::fromStdString(*preset_helper::fast_read(written.first())), name_part);
            QFile file(written.first().filePath());
            QCOMPARE(QString::fromStdString(preset_helper::preset_from_text(file)->name()), name);
        }
    }

    // Written in place for a folder that is swapped in whole later: a write
    // that fails leaves nothing that could pass for a preset.
    void a_failed_deferred_write_leaves_no_file()
    {
        QTemporaryDir dir;
        make_bank_set(dir.path());
        proto::Preset large = make_preset(3, "Large");
        int counter = 0;
        QVERIFY(sorvex_test::fill_every_field(*large.mutable_fx3(), counter));

        sorvex_test::full_disk disk(16);
        QVERIFY(disk.ok());
        const bool written
            = preset_helper::preset_to_text(large, dir.path(), preset_helper::durability::deferred);
        disk.lift();

        QVERIFY(!written);
        QCOMPARE(QDir(dir.path() + "/BANK A").entryList(QDir::Files | QDir::Hidden), QStringList{});
        QVERIFY(
            preset_helper::preset_to_text(large, dir.path(), preset_helper::durability::deferred));
        QCOMPARE(read_all(dir.path() + "/BANK A/003.Large.sorvexpr"),
            preset_helper::preset_to_byteArray(large));
    }

    void writing_without_bank_folder_fails_cleanly()
    {
        QTemporaryDir dir;
        QVERIFY(!preset_helper::preset_to_text(make_preset(1, "Lead"), dir.path()));
        QCOMPARE(
            QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{});
    }

    void rewriting_replaces_and_renaming_keeps_old_file()
    {
        QTemporaryDir dir;
        make_bank_set(dir.path());
        proto::Preset big = make_preset(7, "Pad");
        big.mutable_vcf()->set_input_cutoff(0.5f);
        QVERIFY(preset_helper::preset_to_text(big, dir.path()));
        const proto::Preset small = make_preset(7, "Pad");
        QVERIFY(preset_helper::preset_to_text(small, dir.path()));
        QCOMPARE(read_all(dir.path() + "/BANK A/007.Pad.sorvexpr"),
            preset_helper::preset_to_byteArray(small));

        QVERIFY(preset_helper::preset_to_text(make_preset(7, "Lead"), dir.path()));
        QCOMPARE(QDir(dir.path() + "/BANK A").entryList(QDir::Files),
            (QStringList{"007.Lead.sorvexpr", "007.Pad.sorvexpr"}));
    }

    void read_only_folder_keeps_old_file()
    {
        if (geteuid() == 0)
            QSKIP("permissions do not stop root; the failed-write case covers root");
        QTemporaryDir dir;
        make_bank_set(dir.path());
        const QString bank = dir.path() + "/BANK A";
        const QString path = bank + "/003.Old.sorvexpr";
        const QByteArray old = preset_helper::preset_to_byteArray(make_preset(3, "Old"));
        QVERIFY(write_raw(path, old));
        QFile::setPermissions(bank, QFile::ReadOwner | QFile::ExeOwner);
        const bool written = preset_helper::preset_to_text(make_preset(3, "Old"), dir.path());
        QFile::setPermissions(bank, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QVERIFY(!written);
        QCOMPARE(read_all(path), old);
    }

    void failed_write_keeps_old_file()
    {
        // A file-size limit makes the write itself fail after the open, which
        // holds for root as well: the earlier file must survive untouched.
        QTemporaryDir dir;
        make_bank_set(dir.path());
        const QString path = dir.path() + "/BANK A/003.Old.sorvexpr";
        const QByteArray old = preset_helper::preset_to_byteArray(make_preset(3, "Old"));
        QVERIFY(write_raw(path, old));

        proto::Preset large = make_preset(3, "Old");
        int counter = 0;
        QVERIFY(sorvex_test::fill_every_field(*large.mutable_fx3(), counter));

        sorvex_test::full_disk disk(16);
        QVERIFY(disk.ok());
        const bool written = preset_helper::preset_to_text(large, dir.path());
        disk.lift();

        QVERIFY(!written);
        QCOMPARE(read_all(path), old);
        QCOMPARE(QDir(dir.path() + "/BANK A").entryList(QDir::Files | QDir::Hidden),
            QStringList{"003.Old.sorvexpr"});
    }

    void folder_to_preset_list_complete_set()
    {
        QTemporaryDir dir;
        make_bank_set(dir.path());
        for (std::uint32_t id = 0; id < 256; ++id)
            QVERIFY(preset_helper::preset_to_text(
                make_preset(id, "P" + std::to_string(id)), dir.path()));
        const auto lists = preset_dir::folder_to_preset_list(dir.path());
        for (int k = 0; k < 4; ++k) {
            QCOMPARE(int(lists[k].size()), 64);
            for (int i = 0; i < 64; ++i)
                QCOMPARE(lists[k][i].id(), std::uint32_t(k * 64 + i));
        }
    }

    // Bank folders and their files are taken in name order with case
    // ignored: "bank a" before "BANK B", "lower" before "Upper", where
    // character codes would put them the other way round.
    void folder_to_preset_list_orders_banks_ignoring_case()
    {
        QTemporaryDir dir;
        QDir().mkpath(dir.path() + "/BANK B");
        QDir().mkpath(dir.path() + "/bank a");
        QVERIFY(write_raw(dir.path() + "/BANK B/000.B.sorvexpr",
            preset_helper::preset_to_byteArray(make_preset(64, "B"))));
        QVERIFY(write_raw(dir.path() + "/bank a/Upper.sorvexpr",
            preset_helper::preset_to_byteArray(make_preset(1, "Upper"))));
        QVERIFY(write_raw(dir.path() + "/bank a/lower.sorvexpr",
            preset_helper::preset_to_byteArray(make_preset(0, "lower"))));
        // Files lying directly in the folder are not read.
        QVERIFY(write_raw(dir.path() + "/001.Loose.sorvexpr",
            preset_helper::preset_to_byteArray(make_preset(1, "Loose"))));
        const auto lists = preset_dir::folder_to_preset_list(dir.path());
        QCOMPARE(int(lists[0].size()), 2);
        QCOMPARE(lists[0][0].name(), std::string("lower"));
        QCOMPARE(lists[0][1].name(), std::string("Upper"));
        QCOMPARE(int(lists[1].size()), 1);
        QCOMPARE(lists[1][0].name(), std::string("B"));
        QVERIFY(lists[2].empty() && lists[3].empty());
    }

    void folder_to_preset_list_skips_junk()
    {
        QTemporaryDir dir;
        make_bank_set(dir.path());
        for (std::uint32_t id = 0; id < 63; ++id)
            QVERIFY(preset_helper::preset_to_text(make_preset(id, "P"), dir.path()));
        QVERIFY(write_raw(dir.path() + "/BANK A/notes.txt", "hello"));
        QVERIFY(write_raw(dir.path() + "/BANK A/063.Empty.sorvexpr", QByteArray()));
        // Name order, not slot order, decides the order of a list.
        QVERIFY(write_raw(dir.path() + "/BANK B/000.Late.sorvexpr",
            preset_helper::preset_to_byteArray(make_preset(200, "Late"))));
        QVERIFY(write_raw(dir.path() + "/BANK B/001.Early.sorvexpr",
            preset_helper::preset_to_byteArray(make_preset(3, "Early"))));
        const auto lists = preset_dir::folder_to_preset_list(dir.path());
        QCOMPARE(int(lists[0].size()), 63);
        QCOMPARE(int(lists[1].size()), 2);
        QCOMPARE(lists[1][0].id(), 200u);
        QCOMPARE(lists[1][1].id(), 3u);
    }

    void folder_to_preset_list_reads_regular_files_only_data()
    {
        QTest::addColumn<QString>("entry"); // "pipe", "link to a pipe" or "link to a file"
        QTest::addColumn<bool>("read");
        QTest::newRow("a pipe") << "pipe" << false;
        QTest::newRow("a link to a pipe") << "link to a pipe" << false;
        QTest::newRow("a link to a preset file") << "link to a file" << true;
    }

    // A preset-named link in a backup may lead anywhere: only what is a
    // regular file once links are resolved is read.
    void folder_to_preset_list_reads_regular_files_only()
    {
        QFETCH(QString, entry);
        QFETCH(bool, read);
        QTemporaryDir dir;
        QTemporaryDir elsewhere;
        make_bank_set(dir.path());
        QVERIFY(write_raw(dir.path() + "/BANK A/000.A.sorvexpr",
            preset_helper::preset_to_byteArray(make_preset(0, "A"))));
        const QByteArray other = preset_helper::preset_to_byteArray(make_preset(1, "X"));
        const QString in_bank = dir.path() + "/BANK A/001.X.sorvexpr";
        const QString pipe = entry == "pipe" ? in_bank : elsewhere.path() + "/pipe";
        if (entry == "link to a file") {
            QVERIFY(write_raw(elsewhere.path() + "/preset", other));
            QVERIFY(QFile::link(elsewhere.path() + "/preset", in_bank));
        } else {
            QVERIFY(::mkfifo(QFile::encodeName(pipe).constData(), 0600) == 0);
            if (entry == "link to a pipe")
                QVERIFY(QFile::link(pipe, in_bank));
        }

        // Should the pipe be opened, a writer comes and hands it a preset, so
        // that the read shows as a preset too many rather than as a test that
        // never ends.
        std::atomic<bool> listed{false};
        std::thread writer([&] {
            while (!listed) {
                const int fd = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) {
                    static_cast<void>(::write(fd, other.constData(), std::size_t(other.size())));
                    ::close(fd);
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
        const auto lists = preset_dir::folder_to_preset_list(dir.path());
        listed = true;
        writer.join();

        QStringList names;
        for (const proto::Preset& preset : lists[0])
            names << QString::fromStdString(preset.name());
        QCOMPARE(names, read ? (QStringList{"A", "X"}) : (QStringList{"A"}));
    }

    void folder_to_preset_list_missing_and_empty()
    {
        QTemporaryDir dir;
        QTest::ignoreMessage(QtDebugMsg, "No Such File");
        auto lists = preset_dir::folder_to_preset_list(dir.path() + "/gone");
        for (const auto& list : lists)
            QVERIFY(list.empty());
        static QStringList logged;
        logged.clear();
        const auto previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext&, const QString& msg) { logged << msg; });
        lists = preset_dir::folder_to_preset_list(dir.path());
        qInstallMessageHandler(previous);
        QCOMPARE(logged, QStringList{});
        for (const auto& list : lists)
            QVERIFY(list.empty());
    }
};

SORVEX_TEST_GUILESS_MAIN(test_preset_files)
#include "test_preset_files.moc"
