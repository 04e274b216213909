// The data module: creation, sharing between processes, detach and removal.
// The test process runs in its own IPC namespace, so key 0x2020 is ours alone.
#include "om/datamod.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <sys/ipc.h>
#include <sys/shm.h>

#include "test_support.h"

namespace {

using testsupport::run_child;

// Whatever the previous case left: detach and remove, so each case starts
// without a segment.
void clear_module() {
  dm_detach();
  int id = shmget(DM_KEY, 0, 0);
  if (id >= 0) shmctl(id, IPC_RMID, nullptr);
}

class DataModuleTest : public testing::Test {
 protected:
  void SetUp() override { clear_module(); }
  void TearDown() override { clear_module(); }
};

TEST_F(DataModuleTest, FirstAttachCreatesAZeroFilledSegment) {
  DataModule* dm = nullptr;
  ASSERT_EQ(dm_attach(&dm), 0);
  ASSERT_NE(dm, nullptr);
  int id = shmget(DM_KEY, 0, 0);
  ASSERT_GE(id, 0);
  shmid_ds info{};
  ASSERT_EQ(shmctl(id, IPC_STAT, &info), 0);
  EXPECT_EQ(info.shm_segsz, 816u);
  EXPECT_EQ(info.shm_perm.mode & 0777, 0666u);
  const auto* bytes = reinterpret_cast<const unsigned char*>(dm);
  EXPECT_TRUE(std::all_of(bytes, bytes + DM_SIZE, [](unsigned char b) { return b == 0; }));
  EXPECT_EQ(dm->ports[0].present, 0);
  EXPECT_EQ(dm->fpApi, 0u);
}

TEST_F(DataModuleTest, SecondProcessSeesTheSameSegment) {
  DataModule* dm = nullptr;
  ASSERT_EQ(dm_attach(&dm), 0);
  dm->fpApi = 1;
  dm->load_errors[LOAD_SP5S] = 77;
  dm->ports[6].opts.speed = 0x0f;

  auto child = run_child([] {
    // A program of its own: nothing attached yet through its pointer.
    DataModule* mine = nullptr;
    int r = dm_attach(&mine);
    if (r != 0 || mine == nullptr) {
      printf("attach %d\n", r);
      return;
    }
    printf("%u %u %u\n", mine->fpApi, mine->load_errors[LOAD_SP5S], mine->ports[6].opts.speed);
    mine->load_running[LOAD_ETH1] = 1;
    dm_detach();
  });
  ASSERT_TRUE(child.exited);
  EXPECT_EQ(child.out, "1 77 15\n");
  EXPECT_EQ(dm->load_running[LOAD_ETH1], 1u);
}

TEST_F(DataModuleTest, AttachWithPointerSetDoesNothing) {
  DataModule placeholder{};
  DataModule* dm = &placeholder;
  EXPECT_EQ(dm_attach(&dm), 0);
  EXPECT_EQ(dm, &placeholder);
  EXPECT_LT(shmget(DM_KEY, 0, 0), 0) << "a segment was created";
}

TEST_F(DataModuleTest, DetachWithNothingAttachedReturnsZero) {
  EXPECT_EQ(dm_detach(), 0);
  EXPECT_EQ(dm_detach(), 0);
  DataModule* dm = nullptr;
  ASSERT_EQ(dm_attach(&dm), 0);
  EXPECT_EQ(dm_detach(), 0);
  EXPECT_EQ(dm_detach(), 0);
}

TEST_F(DataModuleTest, AttachAfterRemoveCreatesAFreshSegment) {
  DataModule* dm = nullptr;
  ASSERT_EQ(dm_attach(&dm), 0);
  int first = shmget(DM_KEY, 0, 0);
  dm->fpApi = 1;
  dm->load_stop = 1;
  EXPECT_EQ(dm_remove(), 0);
  // A program still attached keeps its mapping until it detaches.
  EXPECT_EQ(dm->fpApi, 1u);
  dm_detach();

  auto child = run_child([] {
    DataModule* fresh = nullptr;
    if (dm_attach(&fresh) != 0) return;
    printf("%u %u\n", fresh->fpApi, fresh->load_stop);
  });
  EXPECT_EQ(child.out, "0 0\n");
  int second = shmget(DM_KEY, 0, 0);
  EXPECT_GE(second, 0);
  EXPECT_NE(second, first);
}

TEST_F(DataModuleTest, SegmentOfAnotherSizeMakesTheAttachFail) {
  int foreign = shmget(DM_KEY, 100, IPC_CREAT | 0666);
  ASSERT_GE(foreign, 0);
  DataModule* dm = nullptr;
  EXPECT_EQ(dm_attach(&dm), EINVAL);
  EXPECT_EQ(dm, nullptr);
}

}  // namespace
