#include "sorvex_gui/preset_dir.h"

#include "sorvex_gui/preset_helper.h"

#include <QDebug>
#include <QDir>

preset_dir::four_vectors preset_dir::folder_to_preset_list(QString path)
{
    four_vectors lists;
    QDir folder(path);
    if (!folder.exists()) {
        qDebug() << "No Such File";
        return lists;
    }
    const auto sort = QDir::Name | QDir::IgnoreCase;
    const QStringList banks
        = folder.entryList(QDir::Dirs | QDir::NoSymLinks | QDir::NoDotAndDotDot, sort);
    for (int k = 0; k < banks.size() && k < int(lists.size()); ++k) {
        const QString bank_path = path + QDir::separator() + banks[k];
        const QStringList files = QDir(bank_path).entryList(QDir::Files, sort);
        for (const QString& file_name : files) {
            QFile file(bank_path + QDir::separator() + file_name);
            if (auto preset = preset_helper::preset_from_text(file))
                lists[k].push_back(std::move(*preset));
        }
    }
    return lists;
}
