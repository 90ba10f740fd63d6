// Contents/Resources/moduleinfo.json: written by the build from the bundle's own factory, in
// the format hosts read to list a plug-in without loading it.
#include "TovraneHost.h"

#include "vst3host/ModuleInfo.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace tovrane_test;

namespace {

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

const std::filesystem::path kModuleInfo =
    std::filesystem::path(TOVRANE_BUNDLE) / "Contents" / "Resources" / "moduleinfo.json";

} // namespace

TEST(ModuleInfo, TheBundleCarriesWhatItsFactoryReports)
{
    ASSERT_TRUE(std::filesystem::is_regular_file(kModuleInfo)) << kModuleInfo;
    EXPECT_EQ(readFile(kModuleInfo), vst3host::moduleInfoJson(*tovraneModule()));
}

TEST(ModuleInfo, SaysWhoMadeWhichClass)
{
    // Written out here, apart from the factory: the class ID, category, sub-categories,
    // vendor, versions, flags and cardinality a host lists.
    EXPECT_EQ(readFile(kModuleInfo), R"({
  "Name": "Tovrane",
  "Version": "1.0.0",
  "Factory Info": {
    "Vendor": "Quillhaven",
    "URL": "https://quillhaven.example/tovrane",
    "E-Mail": "support@quillhaven.example",
    "Flags": {
      "Unicode": true,
      "Classes Discardable": false,
      "Component Non Discardable": false
    }
  },
  "Compatibility": [],
  "Classes": [
    {
      "CID": "F2AEE70D00DE4F4E516C6876544F5631",
      "Category": "Audio Module Class",
      "Name": "Tovrane",
      "Vendor": "Quillhaven",
      "Version": "1.0.0",
      "SDKVersion": "VST 3.7.6",
      "Sub Categories": ["Fx", "Dynamics"],
      "Class Flags": 2,
      "Cardinality": 2147483647,
      "Snapshots": []
    }
  ]
}
)");
}
