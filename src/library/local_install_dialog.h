#pragma once

#include "catalogue/catalogue.h"

#include <QDialog>

#include <filesystem>
#include <map>
#include <string>

class QLabel;
class QPushButton;

// "📂 Nainstalovat ze stažených souborů…": the translation's files with their links, for the
// player to fetch in a browser when Drive refuses the program, and the folder they went to. The
// files are found and checked as soon as the folder is chosen; the install is offered only once
// every one passes, and then runs as any install does, taking the files from there.
class LocalInstallDialog final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LocalInstallDialog)

public:
    explicit LocalInstallDialog(GameEntry game, QWidget *parent = nullptr);

    // Looks for the files in `folder` and shows what it found.
    void choose_folder(const QString &folder);
    // Each file's catalogue path and the file that stands for it; complete once accepted.
    const std::map<std::string, std::filesystem::path> &files() const { return files_; }

private:
    void pick_folder();

    const GameEntry game_;
    std::map<std::string, std::filesystem::path> files_;
    QLabel *folder_label_ = nullptr;
    QLabel *result_ = nullptr;
    QPushButton *install_ = nullptr;
};
