#include "sorvex_gui/working_set.h"

#include "sorvex_gui/contained_paths.h"
#include "sorvex_gui/folder_replacement.h"
#include "sorvex_gui/preset_helper.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <vector>

namespace working_set {

QString kept_note()
{
    return QStringLiteral("THE WORKING DIRECTORY KEEPS ITS PRESETS");
}

bool uses(const QStringList& paths, const QString& folder)
{
    return std::any_of(paths.cbegin(), paths.cend(),
        [&](const QString& path) { return contained_paths::at_or_below(path, folder); });
}

std::optional<QStringList> keep(
    const QStringList& paths, const QString& leaving, const QString& kept)
{
    std::vector<int> affected;
    for (int i = 0; i < paths.size(); ++i) {
        if (contained_paths::at_or_below(paths[i], leaving)
            || contained_paths::lies_below(paths[i], kept))
            affected.push_back(i);
    }
    if (affected.empty())
        return paths;

    // Replaced whole, so that it never holds more than the working directory
    // points at; the earlier one stays readable until the new one is in.
    folder_replacement replacement(kept);
    if (!replacement.begin())
        return std::nullopt;
    QStringList now = paths;
    for (const int i : affected) {
        // Reading a pipe would wait for ever; a missing file stays missing.
        if (!QFileInfo(paths[i]).isFile())
            continue;
        const QString name = QStringLiteral("%1.sorvexpr").arg(i, 3, 10, QLatin1Char('0'));
        if (!QFile::copy(paths[i], replacement.scratch() + QLatin1Char('/') + name)) {
            qDebug() << "cannot keep" << paths[i];
            return std::nullopt;
        }
        now[i] = kept + QLatin1Char('/') + name;
    }
    if (!replacement.commit())
        return std::nullopt;
    return now;
}

QStringList saved_paths(const proto::Preset* presets, std::size_t count, const QString& folder)
{
    QStringList paths;
    for (std::size_t i = 0; i < count; ++i)
        paths << preset_helper::file_path(folder, presets[i].id(), presets[i].name());
    return paths;
}

} // namespace working_set
