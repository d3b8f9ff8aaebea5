/*
 * Builds real preset files and folders on disk for the tree tests, flattens a QTreeWidget into
 * rows that tests compare, and captures Qt log messages. make_bank_set calls make_presets_folder
 * once per bank. make_presets_folder names each file through preset_text and preset_helper, and
 * write_preset_file writes a content id and name that deliberately differ from that file name.
 * snapshot walks items depth-first through collect, and describe prints those rows for failure
 * messages. log_capture replaces the global Qt message handler for as long as it lives and reaches
 * the live instance through one static pointer, so only one capture can be active at a time.
 */
#include "tree_fixture.h"

#include "sorvex_gui/preset_helper.h"

#include <QDir>
#include <QFile>
#include <QTreeWidgetItemIterator>

namespace tree_fixture {

// The preset is serialised by preset_helper and written in one go. The result is false when the
// file cannot be opened or fewer bytes than the buffer holds were written.
bool write_preset_file(const QString& path, std::uint32_t stored_id, const std::string& stored_name)
{
    proto::Preset preset;
    preset.set_id(stored_id);
    preset.set_name(stored_name);
    preset.set_legato(true);
    const QByteArray bytes = preset_helper::preset_to_byteArray(preset);
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

bool write_text_file(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

bool make_presets_folder(const QString& folder, int count, int first_id, const QString& prefix)
{
    // mkpath also succeeds when the folder already exists, so filling an existing folder works.
    if (!QDir().mkpath(folder))
        return false;
    for (int i = 0; i < count; ++i) {
        const int id = first_id + i;
        // Example: prefix "P", first_id 64 and i 2 give id 66 and the name "P066". The file then
        // stores id 966 and the name "stored".
        const std::string name = preset_text(prefix, id).toStdString();
        if (!write_preset_file(folder + '/' + preset_helper::file_name(std::uint32_t(id), name),
                900 + id, "stored"))
            return false;
    }
    return true;
}

bool make_bank_set(const QString& root, const QString& prefix)
{
    for (int bank = 0; bank < 4; ++bank) {
        // The banks start at slots 0, 64, 128 and 192. bank_folder maps each starting slot to that
        // bank's folder name.
        const QString folder = root + '/' + preset_helper::bank_folder(std::uint32_t(bank * 64));
        if (!make_presets_folder(folder, 64, bank * 64, prefix))
            return false;
    }
    return true;
}

QString preset_text(const QString& prefix, int id)
{
    // Pads to at least three digits: 7 gives "007" and 255 stays "255". Longer numbers are not
    // cut, so 1000 stays "1000".
    return prefix + QString::number(id).rightJustified(3, '0');
}

bool row::operator==(const row& o) const
{
    // All seven fields are compared, so a change in flags, visibility or the renamed mark alone
    // makes two rows unequal.
    return depth == o.depth && text == o.text && type == o.type && path == o.path
        && flags == o.flags && hidden == o.hidden && renamed == o.renamed;
}

namespace {

// Pre-order: the item's row goes in before its children, which get depth + 1. An item's
// descendants therefore directly follow it in the vector.
void collect(QTreeWidgetItem& item, int depth, QVector<row>& rows)
{
    const auto meta = lists::list_helper::get_meta(item);
    rows.append({depth, item.text(0), meta.type, meta.filePath, int(item.flags()), item.isHidden(),
        lists::list_helper::is_renamed(item)});
    for (int i = 0; i < item.childCount(); ++i)
        collect(*item.child(i), depth + 1, rows);
}

} // namespace

QVector<row> snapshot(QTreeWidget& tree)
{
    QVector<row> rows;
    // Only top-level items start at depth 0. The invisible root itself gets no row.
    for (int i = 0; i < tree.topLevelItemCount(); ++i)
        collect(*tree.topLevelItem(i), 0, rows);
    return rows;
}

QVector<row> snapshot(QTreeWidgetItem& item)
{
    QVector<row> rows;
    // The given item is recorded at depth 0 even when it sits deeper in its tree.
    collect(item, 0, rows);
    return rows;
}

QString describe(const QVector<row>& rows)
{
    QString out;
    for (const row& r : rows)
        out += QString(r.depth * 2, ' ') + r.text + " [" + QString::number(int(r.type)) + "] "
            + r.path + " flags " + QString::number(r.flags) + (r.hidden ? " hidden" : "")
            + (r.renamed ? " renamed" : "") + '\n';
    return out;
}

void rename_in_editor(QTreeWidgetItem& item, const QString& name)
{
    // Both the text and the renamed role are set, so is_renamed, and therefore a snapshot row,
    // reports the item as renamed.
    item.setText(0, name);
    item.setData(0, lists::list_helper::renamed_role, true);
}

QTreeWidgetItem* item_at(QTreeWidget& tree, const QStringList& texts)
{
    // Starts at the invisible root so that the first text is matched against the top-level items.
    QTreeWidgetItem* parent = tree.invisibleRootItem();
    for (const QString& text : texts) {
        QTreeWidgetItem* found = nullptr;
        // The first child with matching text wins; a later sibling with the same text is never
        // reached.
        for (int i = 0; i < parent->childCount() && !found; ++i) {
            if (parent->child(i)->text(0) == text)
                found = parent->child(i);
        }
        if (!found)
            return nullptr;
        parent = found;
    }
    // An empty texts list leaves parent at the root, which gives nullptr rather than the root.
    return parent == tree.invisibleRootItem() ? nullptr : parent;
}

log_capture* log_capture::current = nullptr;

log_capture::log_capture()
{
    // current is set before the handler is installed, so a message that arrives at once is already
    // collected.
    current = this;
    // The previous handler is kept so the handler can forward to it and the destructor can put it
    // back.
    previous = qInstallMessageHandler(&log_capture::handler);
}

log_capture::~log_capture()
{
    qInstallMessageHandler(previous);
    current = nullptr;
}

void log_capture::handler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // Every message is collected, but debug and info messages go no further than this list.
    if (current)
        current->lines_.append(message);
    // Warnings still reach the test log: they may tell why a check failed.
    if (type != QtDebugMsg && type != QtInfoMsg && current && current->previous)
        current->previous(type, context, message);
}

QStringList log_capture::starting_with(const QStringList& prefixes) const
{
    QStringList out;
    for (const QString& line : lines_) {
        for (const QString& prefix : prefixes) {
            // The break keeps a line that matches several prefixes from being added more than
            // once.
            if (line.startsWith(prefix)) {
                out.append(line);
                break;
            }
        }
    }
    return out;
}

} // namespace tree_fixture
