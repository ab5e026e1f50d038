// Every test program starts the same way: a fixed time zone with daylight saving, the C.UTF-8
// locale, for widgets the off-screen platform, and data and settings folders of its own, so no
// test ever writes into the home of whoever runs it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    setenv("LC_ALL", "C.UTF-8", 1);
    setenv("LANG", "C.UTF-8", 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    std::string home = (std::filesystem::temp_directory_path() / "molvane-test-XXXXXX").string();
    if (!mkdtemp(home.data())) return 1;
    const std::filesystem::path root(home);
    std::filesystem::create_directories(root / "data");
    std::filesystem::create_directories(root / "config");
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    return result;
}
