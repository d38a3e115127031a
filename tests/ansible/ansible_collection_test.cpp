// The collection didfw.site as Ansible's own tools see it: ansible-doc of each module, ansible-test
// sanity with the tests that Debian's packages let it run, and the tarball ansible-galaxy builds from it.
#include "ansible_test_support.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The sanity tests that run with Debian's ansible-core alone. The others install pinned packages from the
// Python package index into a virtual environment of their own before they run (ansible-doc, changelog,
// import, pep8, pylint, runtime-metadata, validate-modules, yamllint), which these machines cannot
// reach, or need PowerShell (pslint), which Debian does not package. The two boilerplate tests look only at
// code for Python 2, which tests/config.yml of the collection says its modules are not.
const char* const kSanityTests[] = {
    "action-plugin-docs",
    "compile",
    "empty-init",
    "future-import-boilerplate",
    "ignores",
    "line-endings",
    "metaclass-boilerplate",
    "no-assert",
    "no-basestring",
    "no-dict-iteritems",
    "no-dict-iterkeys",
    "no-dict-itervalues",
    "no-get-exception",
    "no-illegal-filenames",
    "no-main-display",
    "no-smart-quotes",
    "no-unicode-literals",
    "replace-urlopen",
    "shebang",
    "shellcheck",
    "symlinks",
    "use-argspec-type-path",
    "use-compat-six",
};

class AnsibleCollectionTest : public CAnsibleTest {
protected:
    // A copy of the collection under a folder of the test, where ansible-test may write its output.
    fs::path CopyOfCollection() {
        const fs::path copy = Path("tree/ansible_collections/didfw/site");
        fs::create_directories(copy.parent_path());
        fs::copy(fs::path(DIDFW_COLLECTIONS_PATH) / "ansible_collections/didfw/site", copy,
                 fs::copy_options::recursive);
        fs::remove_all(copy / "tests/output");
        return copy;
    }

    CProcessResult Sanity(const fs::path& collection) {
        std::vector<std::string> command;
        // Inside a network namespace of its own when the test may make one, so that no sanity test
        // could fetch anything even if one tried.
        if (::geteuid() == 0) {
            command = {"unshare", "--net"};
        }
        command.insert(command.end(), {DIDFW_ANSIBLE_TEST, "sanity", "--python", DIDFW_PYTHON_VERSION});
        for (const char* test : kSanityTests) {
            command.insert(command.end(), {"--test", test});
        }
        CChildProcess::TOptions settings;
        settings.environment = Environment();
        // ansible-test works on the collection around its working folder.
        command.insert(command.begin(), {"env", "-C", collection.string()});
        return RunProcess(command, {}, std::chrono::seconds(170), settings);
    }
};

TEST_F(AnsibleCollectionTest, AnsibleDocDescribesEveryOptionOfEachModule) {
    struct TRow {
        const char* module;
        std::set<std::string> options;
    };
    const TRow rows[] = {
        {"didfw.site.firmware",
         {"ip", "serial", "targets", "targets_file", "image", "expect_version", "allow_downgrade", "confirm",
          "canary", "max_failures", "log_dir", "didfw"}},
        {"didfw.site.facts", {"ip", "serial", "targets", "ports", "discover", "discover_timeout", "didfw"}},
    };
    for (const TRow& row : rows) {
        CChildProcess::TOptions settings;
        settings.environment = Environment();
        const CProcessResult json = RunProcess({DIDFW_ANSIBLE_DOC, "--json", "-t", "module", row.module}, {},
                                               std::chrono::seconds(60), settings);
        ASSERT_EQ(json.exitStatus, 0) << row.module << ": " << json.err;
        const nlohmann::json doc = nlohmann::json::parse(json.out).at(row.module);
        std::set<std::string> documented;
        for (const auto& [name, option] : doc.at("doc").at("options").items()) {
            documented.insert(name);
            EXPECT_FALSE(option.value("description", nlohmann::json()).empty()) << row.module << " " << name;
            EXPECT_TRUE(option.contains("type")) << row.module << " " << name;
        }
        EXPECT_EQ(documented, row.options) << row.module;
        EXPECT_NE(doc.value("examples", "").find(std::string(row.module) + ":"), std::string::npos)
            << row.module;
        EXPECT_FALSE(doc.value("return", nlohmann::json()).empty()) << row.module;

        // And as a person reads it.
        const CProcessResult text =
            RunProcess({DIDFW_ANSIBLE_DOC, row.module}, {}, std::chrono::seconds(60), settings);
        EXPECT_EQ(text.exitStatus, 0) << text.err;
        for (const char* heading : {"OPTIONS", "EXAMPLES:", "RETURN VALUES:"}) {
            EXPECT_NE(text.out.find(heading), std::string::npos) << row.module << ": " << heading;
        }
        EXPECT_EQ(text.err.find("WARNING"), std::string::npos) << text.err;
    }
}

TEST_F(AnsibleCollectionTest, SanityTestsPass) {
    const CProcessResult result = Sanity(CopyOfCollection());
    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
    for (const char* test : kSanityTests) {
        EXPECT_NE(result.out.find(std::string("Running sanity test \"") + test + "\""), std::string::npos)
            << test << " did not run:\n"
            << result.out << result.err;
    }
}

TEST_F(AnsibleCollectionTest, SanityFindsWhatIsWrongInAModule) {
    // The fixture: a module as a newcomer might write it, started through env (Ansible runs a module by
    // its own interpreter line only when it is #!/usr/bin/python), checking with assert (gone under
    // python -O) and with typographic quotes in its output.
    const fs::path collection = CopyOfCollection();
    std::ofstream(collection / "plugins/modules/careless.py") << "#!/usr/bin/env python3\n"
                                                                 "assert __name__\n"
                                                                 "print(\"\u201cdone\u201d\")\n";
    const CProcessResult result = Sanity(collection);
    EXPECT_EQ(result.exitStatus, 1) << result.out << result.err;
    const std::string said = result.out + result.err;
    struct TRow {
        const char* test;
        const char* where;
    };
    const TRow rows[] = {
        {"shebang", "plugins/modules/careless.py:1:1:"},
        {"no-assert", "plugins/modules/careless.py:2:1:"},
        {"no-smart-quotes", "plugins/modules/careless.py:3:"},
    };
    for (const TRow& row : rows) {
        EXPECT_NE(said.find(std::string("Found 1 ") + row.test + " issue(s)"), std::string::npos) << said;
        EXPECT_NE(said.find(row.where), std::string::npos) << said;
    }
}

TEST_F(AnsibleCollectionTest, GalaxyBuildsATarballThatInstallsAndCarriesTheModules) {
    CChildProcess::TOptions settings;
    settings.environment = Environment();
    const CProcessResult build =
        RunProcess({DIDFW_ANSIBLE_GALAXY, "collection", "build", "--output-path", Path("out"),
                    std::string(DIDFW_COLLECTIONS_PATH) + "/ansible_collections/didfw/site"},
                   {}, std::chrono::seconds(60), settings);
    ASSERT_EQ(build.exitStatus, 0) << build.out << build.err;
    // The collection carries the version of the didfw it is written for.
    const std::string tarball = Path("out/didfw-site-" DIDFW_COLLECTION_VERSION ".tar.gz");
    ASSERT_TRUE(fs::exists(tarball)) << build.out;

    const CProcessResult install = RunProcess(
        {DIDFW_ANSIBLE_GALAXY, "collection", "install", "--offline", "-p", Path("installed"), tarball}, {},
        std::chrono::seconds(60), settings);
    ASSERT_EQ(install.exitStatus, 0) << install.out << install.err;
    for (const char* file : {"plugins/modules/firmware.py", "plugins/modules/facts.py",
                             "plugins/module_utils/didfw.py", "MANIFEST.json", "meta/runtime.yml"}) {
        EXPECT_TRUE(fs::exists(Path("installed/ansible_collections/didfw/site/") + file)) << file;
    }
    settings.environment["ANSIBLE_COLLECTIONS_PATH"] = Path("installed");
    const CProcessResult doc =
        RunProcess({DIDFW_ANSIBLE_DOC, "didfw.site.firmware"}, {}, std::chrono::seconds(60), settings);
    EXPECT_EQ(doc.exitStatus, 0) << doc.err;
    EXPECT_NE(doc.out.find(Path("installed")), std::string::npos) << doc.out;
}

} // namespace
