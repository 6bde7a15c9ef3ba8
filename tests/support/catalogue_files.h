#pragma once

#include "catalogue/catalogue.h"
#include "install/core/file_host.h"

#include <QString>

#include <string>

// A catalogue entry by id (an empty entry when there is none), and the file id under which the
// test file host must serve a translation file.
inline GameEntry catalogue_entry(const std::string &id)
{
    const GameEntry *found = builtin_catalogue().find(id);
    return found ? *found : GameEntry {};
}

inline QString file_id(const GameFile &file)
{
    return QString::fromStdString(file_host::file_id_from_link(file.download_url).value_or(std::string()));
}
