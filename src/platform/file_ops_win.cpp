#include "platform/file_ops.h"

namespace platform {

bool copy_file_keep_times(const std::filesystem::path &from, const std::filesystem::path &to, std::error_code &error)
{
    return std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, error);
}

} // namespace platform
