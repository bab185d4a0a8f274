/*
 * Tests SettingsStore, which keeps an application's settings in an INI file. DefaultPath places
 * the file under XDG_CONFIG_HOME when that is absolute, and otherwise under HOME/.config, in a
 * fixed folder, named after the application with ".ini". ForApplication uses that path. Save
 * creates the folder and leaves the file at mode 0600, even when the file already existed, and
 * Reload drops unsaved changes. Each test gets a fresh temporary folder, and ScopedEnv changes an
 * environment variable for one scope.
 */
#include "platform/SettingsStore.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using platform::SettingsStore;

class SettingsStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "store_test.XXXXXX").string();
        dir_ = ::mkdtemp(pattern.data());
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    fs::path dir_;
};

// Sets an environment variable for one scope and puts the old value back.
class ScopedEnv {
public:
    // The old value is saved before the change so the destructor can restore it; a null value
    // unsets the variable. name_ keeps the pointer, so the name must outlive the object, as the
    // string literals used here do.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        if (value != nullptr) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST_F(SettingsStoreTest, DefaultPathFollowsXdgThenHome) {
    {
        ScopedEnv xdg("XDG_CONFIG_HOME", "/x/conf");
        // The application name is used as given, spaces and dots included, with ".ini" added.
        EXPECT_EQ(SettingsStore::DefaultPath("Portelle Console V5.13"),
                  fs::path("/x/conf/Tavo/Portelle Console V5.13.ini"));
    }
    {
        ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
        ScopedEnv home("HOME", "/home/someone");
        EXPECT_EQ(SettingsStore::DefaultPath("netloom"),
                  fs::path("/home/someone/.config/Tavo/netloom.ini"));
    }
    {
        // A relative XDG_CONFIG_HOME is ignored.
        ScopedEnv xdg("XDG_CONFIG_HOME", "relative");
        ScopedEnv home("HOME", "/h");
        EXPECT_EQ(SettingsStore::DefaultPath("T"), fs::path("/h/.config/Tavo/T.ini"));
    }
}

TEST_F(SettingsStoreTest, FirstSaveCreatesFolderAndPrivateFile) {
    // ForApplication reads XDG_CONFIG_HOME while this override is in force, so the file lands
    // inside dir_.
    ScopedEnv xdg("XDG_CONFIG_HOME", dir_.c_str());
    SettingsStore store = SettingsStore::ForApplication("Portelle Console V5.13");
    // Before any file exists, reads give their defaults.
    EXPECT_EQ(store.GetInt("Options", "SHOWTIPS", 1), 1);
    store.SetInt("Options", "SHOWTIPS", 0);
    store.SetString("Options", "NICBINDIP", "10.0.0.1");
    ASSERT_TRUE(store.Save());

    const fs::path file = dir_ / "Tavo" / "Portelle Console V5.13.ini";
    ASSERT_TRUE(fs::exists(file));
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    SettingsStore again(file);
    EXPECT_EQ(again.GetInt("options", "showtips", 1), 0);
    EXPECT_EQ(again.GetString("OPTIONS", "NicBindIp", ""), "10.0.0.1");
}

TEST_F(SettingsStoreTest, SaveTightensModeOfAnExistingFile) {
    const fs::path file = dir_ / "s.ini";
    {
        std::ofstream out(file);
        out << "[Settings]\nSEARCHTYPE=2\n";
    }
    // The file starts at mode 0644, readable by group and others.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::others_read);
    SettingsStore store(file);
    EXPECT_EQ(store.GetInt("Settings", "SEARCHTYPE", 1), 2);
    store.SetInt("Settings", "SEARCHTYPE", 3);
    ASSERT_TRUE(store.Save());
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // After Save, only the owner may read or write the file.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SettingsStoreTest, DeleteAndReload) {
    const fs::path file = dir_ / "s.ini";
    SettingsStore store(file);
    store.SetInt("A", "one", 1);
    store.SetInt("A", "two", 2);
    store.SetString("B", "s", "x");
    ASSERT_TRUE(store.Save());

    // DeleteValue and DeleteSection match names in any case.
    store.DeleteValue("a", "ONE");
    store.DeleteSection("b");
    EXPECT_FALSE(store.HasValue("A", "one"));
    EXPECT_EQ(store.GetString("B", "s", "gone"), "gone");
    // Unsaved changes are dropped by a reload.
    ASSERT_TRUE(store.Reload());
    EXPECT_EQ(store.GetInt("A", "one", 0), 1);
    EXPECT_EQ(store.GetString("B", "s", ""), "x");

    store.DeleteValue("A", "one");
    ASSERT_TRUE(store.Save());
    SettingsStore fresh(file);
    EXPECT_FALSE(fresh.HasValue("A", "one"));
    EXPECT_EQ(fresh.GetInt("A", "two", 0), 2);
}

TEST_F(SettingsStoreTest, UnwritableFolderFailsSave) {
    // A file where the folder should be.
    { std::ofstream blocker(dir_ / "Tavo"); }
    SettingsStore store(dir_ / "Tavo" / "x.ini");
    store.SetInt("A", "b", 1);
    EXPECT_FALSE(store.Save());
}

} // namespace
