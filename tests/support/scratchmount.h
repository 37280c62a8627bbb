#pragma once

#include <filesystem>
#include <string>

namespace patchsheet::testing {

// A tmpfs of its own (a small disk that fills, or one made read-only),
// unmounted at the end. Only root in a system that permits mounts can have
// one, as in CI; elsewhere the tests that need one skip.
class ScratchMount {
public:
    // `options` as mount(8) takes them for tmpfs, e.g. "size=256k".
    ScratchMount(const std::filesystem::path& at, const std::string& options);
    ~ScratchMount();
    ScratchMount(const ScratchMount&) = delete;
    ScratchMount& operator=(const ScratchMount&) = delete;

    bool mounted() const { return m_mounted; }
    // Why it could not be mounted.
    const std::string& why() const { return m_why; }
    bool makeReadOnly();

private:
    std::filesystem::path m_at;
    bool m_mounted = false;
    std::string m_why;
};

} // namespace patchsheet::testing
