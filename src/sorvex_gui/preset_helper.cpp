// Preset files are the musician's sounds on disk; this is the one place that
// reads, writes and names them, so that a file written here always reads back
// under the name and in the bank folder it was written for.
#include "sorvex_gui/preset_helper.h"

#include "sorvex_gui/paths.h"

#include <QDateTime>
#include <QSaveFile>
#include <QStringList>

#include <algorithm>
#include <cerrno>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

const QString extension = QStringLiteral(".sorvexpr");

QString number_part(std::uint32_t id)
{
    return QString::number(id).rightJustified(3, QLatin1Char('0'));
}

template <typename Result, typename OnOpenFailure, typename OnParseFailure>
Result read_preset_file(QFile& file, OnOpenFailure on_open_failure, OnParseFailure on_parse_failure)
{
    if (!file.open(QIODevice::ReadOnly))
        return on_open_failure();
    // A larger file is no preset, and is not read whole to tell: one byte
    // past the bound says so.
    const QByteArray bytes = file.read(preset_helper::max_file_bytes + 1);
    file.close();
    if (bytes.size() <= preset_helper::max_file_bytes)
        if (auto preset = preset_helper::byteArray_to_preset(bytes))
            return std::move(*preset);
    return on_parse_failure();
}

// A regular file as a scan finds it, links followed.
struct regular_file {
    qint64 size = 0;
    // Nothing where the system tells no file from another: there, nothing
    // that a file gave is kept.
    std::optional<foreign_names::stamp> stamp;
};

std::optional<regular_file> regular_file_at(const QString& path)
{
#ifdef Q_OS_UNIX
    // QFileInfo's times pass through the local time zone, which cost a
    // rescan of other tools' files several times what the rest of it does,
    // and it tells no inode.
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
#ifdef Q_OS_DARWIN
    const timespec& modified = st.st_mtimespec;
    const timespec& changed = st.st_ctimespec;
#else
    const timespec& modified = st.st_mtim;
    const timespec& changed = st.st_ctim;
#endif
    const auto nanoseconds
        = [](const timespec& t) { return qint64(t.tv_sec) * 1000000000 + t.tv_nsec; };
    return regular_file{qint64(st.st_size),
        foreign_names::stamp{quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_size),
            nanoseconds(modified), nanoseconds(changed)}};
#else
    const QFileInfo info(path);
    if (!info.isFile())
        return std::nullopt;
    return regular_file{info.size(), std::nullopt};
#endif
}

// The name held by the preset file at `path`, read within
// preset_helper::max_file_bytes; nothing when it holds no preset.
std::optional<QString> stored_name(const QString& path)
{
    QFile file(path);
    if (auto preset = preset_helper::preset_from_text(file))
        return QString::fromStdString(preset->name());
    return std::nullopt;
}

// Whether name_in_file_name() finds a name in `file_name`, without making it.
bool names_a_preset_file(QStringView file_name)
{
    // The part after the last dot is "sorvexpr" exactly when the name ends in
    // ".sorvexpr", or is "sorvexpr" and has no dot: then its first part, the
    // whole name, is no number.
    if (!file_name.endsWith(QLatin1String(".sorvexpr")))
        return false;
    const QStringView number = file_name.left(file_name.indexOf(QLatin1Char('.')));
    // Up to nine digits always make an int; anything else is left to toInt().
    const bool plain_digits = !number.isEmpty() && number.size() <= 9
        && std::all_of(number.cbegin(), number.cend(),
            [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
    bool is_number = plain_digits;
    if (!plain_digits)
        static_cast<void>(number.toInt(&is_number, 10));
    return is_number;
}

// shown_name(), told what earlier scans read (`known`) and recording what
// this one reads into `met`; either may be null.
std::optional<QString> shown_name_of(
    const QString& path, QStringView file_name, const foreign_names* known, foreign_names* met)
{
    if (preset_helper::is_own_file_name(file_name))
        return preset_helper::name_in_file_name(file_name);
    if (!names_a_preset_file(file_name))
        return std::nullopt;
    // Reading a pipe would wait for ever, a device without end.
    const auto found = regular_file_at(path);
    if (found && found->size <= preset_helper::max_file_bytes) {
        std::optional<foreign_names::held> stored;
        if (known && found->stamp)
            stored = known->find(*found->stamp);
        bool settled = true;
        if (!stored) {
            stored = stored_name(path);
            // A file written while it was read, or so shortly before that
            // it might be again unseen, is kept under neither stamp: the
            // next scan reads it again.
            if (met && found->stamp) {
                const qint64 now = QDateTime::currentMSecsSinceEpoch() * 1000000;
                const auto after = regular_file_at(path);
                settled = after && after->stamp == found->stamp
                    && found->stamp->changed
                        < now - std::chrono::nanoseconds(foreign_names::settling).count();
            }
        }
        if (met && found->stamp && settled)
            met->keep(*found->stamp, *stored);
        if (*stored)
            return std::move(**stored);
    }
    const qsizetype first_dot = file_name.indexOf(QLatin1Char('.'));
    return file_name.mid(first_dot + 1)
        .chopped(std::min<qsizetype>(extension.size(), file_name.size() - first_dot - 1))
        .toString();
}

} // namespace

std::optional<proto::Preset> preset_helper::preset_from_text(QFile& file)
{
    const auto nothing = [] { return std::optional<proto::Preset>{}; };
    return read_preset_file<std::optional<proto::Preset>>(file, nothing, nothing);
}

std::variant<proto::Preset, preset_helper::err> preset_helper::preset_from_text_w_diagnostics(
    QFile& file)
{
    using result = std::variant<proto::Preset, err>;
    return read_preset_file<result>(
        file, [] { return result{err::cant_open}; }, [] { return result{err::wrong_format}; });
}

QString preset_helper::bank_folder(std::uint32_t id)
{
    if (id <= 63)
        return QStringLiteral("BANK A");
    if (id <= 127)
        return QStringLiteral("BANK B");
    if (id <= 191)
        return QStringLiteral("BANK C");
    return QStringLiteral("BANK D");
}

QStringList preset_helper::bank_folders()
{
    return {bank_folder(0), bank_folder(64), bank_folder(128), bank_folder(192)};
}

QString preset_helper::name_part(std::uint32_t id, const std::string& name)
{
    static const QString refused = QStringLiteral("/\\<>:\"|?*");
    QString safe_name = QString::fromStdString(name);
    for (QChar& c : safe_name) {
        if (refused.contains(c) || c.category() == QChar::Other_Control)
            c = QLatin1Char('_');
    }
    return sorvex_paths::name_within(
        safe_name, sorvex_paths::max_name_bytes - number_part(id).size() - 1 - extension.size());
}

QString preset_helper::file_name(std::uint32_t id, const std::string& name)
{
    return number_part(id) + QLatin1Char('.') + name_part(id, name) + extension;
}

QString preset_helper::file_path(
    const QString& bank_set_folder, std::uint32_t id, const std::string& name)
{
    return bank_set_folder + QLatin1Char('/') + bank_folder(id) + QLatin1Char('/')
        + file_name(id, name);
}

bool preset_helper::fits_in_file(const proto::Preset& preset)
{
    return preset.ByteSizeLong() <= std::size_t(max_file_bytes);
}

bool preset_helper::preset_to_text(const proto::Preset& pr, const QString& path, durability how)
{
    // What the program writes, it must read back.
    if (!fits_in_file(pr)) {
        errno = EFBIG;
        return false;
    }
    const QByteArray bytes = preset_to_byteArray(pr);
    if (how == durability::deferred) {
        QFile file(file_path(path, pr.id(), pr.name()));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        const bool written = file.write(bytes) == bytes.size() && file.flush();
        file.close();
        // A short file left behind would pass for a preset that was received.
        if (!written || file.error() != QFileDevice::NoError) {
            file.remove();
            return false;
        }
        return true;
    }
    QSaveFile file(file_path(path, pr.id(), pr.name()));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // QSaveFile commits a short file when only the final flush fails (a full
    // disk), so flush first; an uncommitted QSaveFile discards its temporary
    // file and the earlier file stays as it was.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

std::optional<std::string> preset_helper::fast_read(const QFileInfo& file_info)
{
    if (auto name = name_in_file_name(file_info.fileName()))
        return name->toStdString();
    return std::nullopt;
}

std::optional<QString> preset_helper::name_in_file_name(QStringView file_name)
{
    if (!names_a_preset_file(file_name))
        return std::nullopt;
    // Cut at fixed positions: three digits and a dot in front, ".sorvexpr" behind.
    QString name = file_name.mid(4, std::max<qsizetype>(0, file_name.size() - 4 - 9)).toString();
    // A cut through a surrogate pair leaves half a character, which the name
    // loses on its way through UTF-8.
    if (std::any_of(name.cbegin(), name.cend(), [](QChar c) { return c.isSurrogate(); }))
        name = QString::fromUtf8(name.toUtf8());
    return name;
}

bool preset_helper::is_own_file_name(QStringView file_name)
{
    const auto digit = [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); };
    return file_name.size() >= 4 + extension.size() && file_name.endsWith(extension)
        && std::all_of(file_name.begin(), file_name.begin() + 3, digit)
        && file_name.at(3) == QLatin1Char('.');
}

std::optional<QString> preset_helper::shown_name(const QString& path, QStringView file_name)
{
    return shown_name_of(path, file_name, nullptr, nullptr);
}

std::optional<QString> preset_helper::shown_name(
    const QString& path, QStringView file_name, const foreign_names& known, foreign_names& met)
{
    return shown_name_of(path, file_name, &known, &met);
}

QByteArray preset_helper::preset_to_byteArray(const proto::Preset& preset)
{
    QByteArray bytes(static_cast<int>(preset.ByteSizeLong()), Qt::Uninitialized);
    // The partial serialiser: the checking one aborts the program on a preset
    // without `id`, which a garbled answer can give. Such a preset encodes
    // without field 1 and then reads back as no preset.
    preset.SerializePartialToArray(bytes.data(), bytes.size());
    return bytes;
}

std::optional<proto::Preset> preset_helper::byteArray_to_preset(const QByteArray& binary_arr)
{
    proto::Preset preset;
    if (!preset.ParseFromArray(binary_arr.constData(), binary_arr.size()))
        return std::nullopt;
    return preset;
}

QByteArray preset_helper::slot_to_sys(std::uint16_t slot)
{
    QByteArray nibbles;
    for (const int shift : {0, 4, 8, 12})
        nibbles.append(static_cast<char>((slot >> shift) & 0x0F));
    return nibbles;
}

QByteArray preset_helper::byte_array_to_sys(const QByteArray& binary_arr)
{
    QByteArray nibbles;
    nibbles.reserve(binary_arr.size() * 2);
    for (const char c : binary_arr) {
        const auto b = static_cast<unsigned char>(c);
        nibbles.append(static_cast<char>(b & 0x0F));
        nibbles.append(static_cast<char>((b >> 4) & 0x0F));
    }
    return nibbles;
}
