// The filter stage's routing of scores, its crops and its confirmation rule.
#include <gtest/gtest.h>

#include "filter_stage.h"

using namespace drovak;

TEST(FilterStage, ScoresAreRoutedByTheTwoThresholds) {
  EXPECT_EQ(filter_route(0.95f, 0.9f, 0.5f), FilterRoute::Keep);
  EXPECT_EQ(filter_route(0.9f, 0.9f, 0.5f), FilterRoute::Check);
  EXPECT_EQ(filter_route(0.51f, 0.9f, 0.5f), FilterRoute::Check);
  EXPECT_EQ(filter_route(0.5f, 0.9f, 0.5f), FilterRoute::Drop);
  EXPECT_EQ(filter_route(1.01f, 0.9f, 0.5f), FilterRoute::Drop);  // above 1 is always dropped
  EXPECT_FALSE(filter_confirms(0.6f, 0.6f));
  EXPECT_TRUE(filter_confirms(0.61f, 0.6f));
  EXPECT_FALSE(filter_confirms(1.0f, 0.6f));
}

TEST(FilterStage, CropsGrowByAQuarterAndClampToTheFrame) {
  DetectionBox b;
  b.x = 10;
  b.y = 10;
  b.width = 20;
  b.height = 40;
  quorvex_rect_t r{};
  ASSERT_TRUE(filter_crop_rect(b, 100, 100, &r));
  EXPECT_EQ(r.x, 5);
  EXPECT_EQ(r.y, 0);
  EXPECT_EQ(r.width, 30);
  EXPECT_EQ(r.height, 60);
  ASSERT_TRUE(filter_crop_rect(b, 30, 30, &r));
  EXPECT_EQ(r.x, 5);
  EXPECT_EQ(r.y, 0);
  EXPECT_EQ(r.width, 24);
  EXPECT_EQ(r.height, 29);
  // Grown crop clamped to zero width: no crop.
  b.x = 200;
  EXPECT_FALSE(filter_crop_rect(b, 100, 100, &r));
  EXPECT_EQ(crop_for_filter(b, nullptr), nullptr);
}
