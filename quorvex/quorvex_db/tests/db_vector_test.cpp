// The result list's growth and copy rules, on which callers in other libraries rely.
#include <gtest/gtest.h>

#include <string>

#include "quorvex_db/db_vector.h"

using Quorvex::DB::vector;

TEST(DbVector, AppendGrowsFourfoldKeepingElements) {
  vector<int> v;
  EXPECT_EQ(v.capacity, 4u);
  EXPECT_EQ(v.count, 0u);
  const uint32_t expected[] = {4, 4, 4, 4, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 64};
  for (int i = 0; i < 17; ++i) {
    v.push_back(i * 3);
    EXPECT_EQ(v.capacity, expected[i]) << "after element " << i + 1;
  }
  ASSERT_EQ(v.count, 17u);
  for (int i = 0; i < 17; ++i) EXPECT_EQ(v[i], i * 3);
}

TEST(DbVector, CopyAssignAndReserve) {
  vector<std::string> five;
  for (int i = 0; i < 5; ++i) five.push_back(std::to_string(i));

  vector<std::string> assigned;
  assigned = five;  // capacity 4 < 5: four times the source's count
  EXPECT_EQ(assigned.capacity, 20u);
  EXPECT_EQ(assigned.count, 5u);
  EXPECT_EQ(assigned[4], "4");

  vector<std::string> copied(five);  // the source's capacity
  EXPECT_EQ(copied.capacity, five.capacity);
  EXPECT_EQ(copied.count, 5u);
  copied[0] = "changed";
  EXPECT_EQ(five[0], "0");

  copied.reserve(7);
  EXPECT_EQ(copied.capacity, 16u);  // already room
  copied.reserve(40);
  EXPECT_EQ(copied.capacity, 40u);
  EXPECT_EQ(copied[4], "4");

  copied.clear();
  EXPECT_EQ(copied.count, 0u);
  EXPECT_EQ(copied.capacity, 40u);
}
