// Placement of the temperature labels of faces and regions: inside the picture, beside their own figure,
// apart from the labels of their neighbours.
#include "FakeRoiDevice.h"
#include "LabelPlacement.h"
#include "QtTestEnv.h"
#include "RoiKinds.h"
#include "RoiShape.h"

#include <QPainter>

using namespace Roi;

namespace {

// A picture shown in a cell with a letterbox band above it, as a kept image ratio gives.
const QRect kDisplay(0, 40, 384, 288);
const QSize kText(34, 18);

LabelRequest face(int left, int top, int width, int height)
{
    const QRect box(left, top, width, height);
    return {box, box.center().x() - kText.width() / 2, kText};
}

TEST(LabelPlacement, LabelsStayInsideThePictureAndApart)
{
    struct Case {
        const char* what;
        std::vector<LabelRequest> faces;
    };
    const Case cases[] = {
        {"a face at the left edge", {face(0, 150, 20, 40)}},
        {"a face at the right edge", {face(370, 150, 14, 40)}},
        {"a face at the top edge, under the letterbox band", {face(100, 40, 40, 40)}},
        {"a face at the bottom edge", {face(100, 290, 40, 38)}},
        {"a face as high as the picture", {face(100, 40, 40, 288)}},
        {"a face in the top-left corner", {face(0, 40, 16, 16)}},
        {"two faces side by side", {face(100, 150, 30, 40), face(132, 150, 30, 40)}},
        {"two faces side by side at the top", {face(100, 40, 30, 40), face(132, 40, 30, 40)}},
        {"three faces in a row", {face(100, 150, 20, 30), face(121, 150, 20, 30), face(142, 150, 20, 30)}},
        {"two faces one over the other", {face(100, 150, 40, 40), face(100, 192, 40, 40)}},
        {"a label wider than its small face at the right edge, beside another",
         {face(340, 100, 10, 10), face(352, 100, 10, 10)}},
    };
    for (const Case& c : cases) {
        const std::vector<QRect> labels = placeLabels(c.faces, kDisplay);
        ASSERT_EQ(labels.size(), c.faces.size()) << c.what;
        for (size_t i = 0; i < labels.size(); ++i) {
            EXPECT_TRUE(kDisplay.contains(labels[i])) << c.what << ": label " << i << " leaves the picture";
            EXPECT_EQ(labels[i].size(), kText) << c.what;
            for (size_t j = 0; j < i; ++j)
                EXPECT_FALSE(labels[i].intersects(labels[j])) << c.what << ": labels " << j << " and " << i << " meet";
        }
    }
}

TEST(LabelPlacement, ALabelSitsAboveItsFaceWhereThereIsRoom)
{
    const LabelRequest f = face(100, 150, 40, 40);
    const QRect label = placeLabels({f}, kDisplay).front();
    EXPECT_LT(label.bottom(), f.figure.top());
    EXPECT_NEAR(label.center().x(), f.figure.center().x(), 1);
    // At the top edge it goes below the face instead, not over the band or the face.
    const LabelRequest top = face(100, 40, 40, 40);
    const QRect below = placeLabels({top}, kDisplay).front();
    EXPECT_GT(below.top(), top.figure.bottom());
}

// Shapes hand their labels to the painter's caller, which places them together: two regions side by side
// get labels that do not meet, also in a saved snapshot, whose labels carry the region names.
TEST(LabelPlacement, NeighbouringRegionsLabelsDoNotMeet)
{
    auto dev = std::make_shared<FakeRoiDevice>(384, 288, 36500);
    std::vector<ShapePtr> shapes;
    for (int i = 0; i < 2; ++i) {
        ShapePtr s = createShape(kRectangle, dev);
        s->addPoint(100 + 22 * i, 150);
        s->addPoint(120 + 22 * i, 180);
        s->setName(std::to_string(40 + i));
        s->setCompleted(true);
        shapes.push_back(s);
    }
    for (bool snapshot : {false, true}) {
        QImage img(384, 288, QImage::Format_RGB32);
        img.fill(Qt::black);
        QPainter p(&img);
        p.setFont(QFont(QStringLiteral("DejaVu Sans"), 12));
        std::vector<ShapeLabel> labels;
        for (const ShapePtr& s : shapes) s->draw(p, QRect(0, 0, 384, 288), false, snapshot, &labels);
        ASSERT_EQ(labels.size(), 2u);
        std::vector<LabelRequest> requests{labels[0].request, labels[1].request};
        const std::vector<QRect> boxes = placeLabels(requests, QRect(0, 0, 384, 288));
        EXPECT_FALSE(boxes[0].intersects(boxes[1])) << "snapshot " << snapshot;
        // The box holds the whole drawn text.
        EXPECT_GE(labels[0].request.text.width(), p.fontMetrics().horizontalAdvance(labels[0].text));
    }
}

} // namespace
