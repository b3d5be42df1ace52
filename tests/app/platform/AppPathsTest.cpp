#include "AppPaths.h"
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace kvc;

TEST(AppPaths, ExecutableFolderEndsWithSlashAndCanBeOverridden) {
    const QString real = ExecutableFolder();
    EXPECT_TRUE(real.endsWith(u'/'));
    EXPECT_TRUE(QFileInfo::exists(real + "AppPathsTest"));
    SetExecutableFolder("/tmp/somewhere");
    EXPECT_EQ(ExecutableFolder(), "/tmp/somewhere/");
    SetExecutableFolder({});
    EXPECT_EQ(ExecutableFolder(), real);
}
