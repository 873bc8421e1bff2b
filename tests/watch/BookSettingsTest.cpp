#include "watch/BookSettings.h"

#include "FileBytes.h"
#include "GbkLiteral.h"
#include "TempHome.h"
#include "storage/LocalFileSystem.h"
#include "storage/NativePath.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace qw {
namespace {

using test::Gbk;

TEST(BookSettings, WhatIsWrittenReadsBackAndABrokenFileIsLeftAlone)
{
    test::TempHome home;
    std::filesystem::create_directories(std::filesystem::path(NativePath(BookSettingsFile())).parent_path());
    BookSettings settings;
    // Addresses as the list holds them (GBK), with what JSON must escape.
    settings[Gbk("https://n.example/搜索?q=\"斗破\"\\")] = {.origin = "https://s.example##vip",
                                                            .paused = true,
                                                            .groups = {"追更", "玄幻"},
                                                            .charset = "gbk",
                                                            .headers = {{"Referer", "https://n.example/"}}};
    settings["https://n.example/plain"].paused = true;
    settings["https://n.example/nothing"] = {}; // an empty setting is not written
    ASSERT_TRUE(ChangeBookSettings([&](BookSettings& file) { file = settings; }));
    settings.erase("https://n.example/nothing");
    const std::string path = NativePath(BookSettingsFile());
    EXPECT_EQ(LoadBookSettingsFrom(LocalFiles(), path), settings);
    EXPECT_EQ(ParseBookSettings(BookSettingsText(settings)), settings);

    // Values of the wrong type are left out, the rest of the book is kept.
    EXPECT_EQ(ParseBookSettings(R"({"a":{"paused":true,"origin":7,"groups":["g",1]},"b":3,"c":{}})"),
              (BookSettings{{"a", {.origin = "", .paused = true, .groups = {"g"}, .charset = "", .headers = {}}}}));

    // A file broken by hand is not replaced by a part of it.
    const std::string broken = "{\"https://n.example/plain\":{\"paused\":true},";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << broken;
    EXPECT_FALSE(ChangeBookSettings([](BookSettings& file) { file["x"].paused = true; }));
    EXPECT_EQ(test::ReadAll(path), broken);
    EXPECT_TRUE(LoadBookSettingsFrom(LocalFiles(), path).empty());
}

} // namespace
} // namespace qw
