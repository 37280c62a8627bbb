/*
 * Mounts a tmpfs for as long as the object lives and keeps the reason of a failed mount as text.
 */
#include "scratchmount.h"

#include <cerrno>
#include <cstring>
#include <sys/mount.h>

namespace patchsheet::testing {

ScratchMount::ScratchMount(const std::filesystem::path& at, const std::string& options) : m_at(at)
{
    std::filesystem::create_directories(at);
    m_mounted = ::mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()) == 0;
    if (!m_mounted)
        m_why = std::strerror(errno);
}

ScratchMount::~ScratchMount()
{
    // MNT_DETACH lets the unmount go through while files are still open.
    if (m_mounted)
        ::umount2(m_at.c_str(), MNT_DETACH);
}

bool ScratchMount::makeReadOnly()
{
    return ::mount("tmpfs", m_at.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

} // namespace patchsheet::testing
