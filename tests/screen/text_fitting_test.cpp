// The condensed face a text is given: the widest stretch step at which it
// fits, however its width follows the stretch, as a plain step-by-step
// search from the widest face down finds it.

#include "screen/text_fitting.h"

#include <gtest/gtest.h>

#include <QFont>
#include <cmath>

namespace {

int StretchOf(const QFont& font) { return font.stretch() > 0 ? font.stretch() : 100; }

// How a text's width follows the face's stretch: a share of it (spaces,
// hinted stems) may not narrow with the face, or, rounded per glyph, it may
// narrow faster (a share below 0).
struct WidthModel {
    int fullWidth;      // pixels at stretch 100
    double fixedShare;  // the part that does not narrow
    int At(int stretch) const
    {
        return static_cast<int>(std::ceil(fullWidth * (fixedShare + (1 - fixedShare) * stretch / 100.0)));
    }
};

// The stretch a search from 95 down to 75 in steps of 5 stops at.
int SteppedStretch(const WidthModel& model, int room)
{
    int stretch = 95;
    while (model.At(stretch) > room && stretch > 75) stretch -= 5;
    return stretch;
}

TEST(TextFitting, CondensesToTheWidestStepThatFits)
{
    const WidthModel models[] = {{100, 0.0}, {100, 0.3}, {100, 0.6}, {57, 0.1}, {240, 0.45}, {100, -0.2}, {150, -0.1}};
    for (const WidthModel& model : models) {
        // Every room from just too small at full width down to too small
        // even at the narrowest face.
        for (int room = model.At(100) - 1; room >= model.At(75) - 3; --room) {
            QFont font;
            font.setPixelSize(12);
            int measured = 0;
            const TextFit fit = FitTexts(
                font, room, [&] { return room; }, 12,
                [&](const QFont& face) {
                    ++measured;
                    return model.At(StretchOf(face));
                },
                [](int width) { return width; });
            SCOPED_TRACE(testing::Message() << "width " << model.fullWidth << ", fixed " << model.fixedShare
                                            << ", room " << room);
            EXPECT_EQ(StretchOf(fit.font), SteppedStretch(model, room));
            // The size stays where the floor allows no smaller one.
            EXPECT_EQ(fit.font.pixelSize(), 12);
            // Where the width follows the stretch nearly in proportion, as a
            // font's does, it measures no more often than that search.
            if (model.fixedShare >= 0 && model.fixedShare <= 0.1) {
                EXPECT_LE(measured, 1 + (100 - SteppedStretch(model, room)) / 5);
            }
        }
    }
}

}  // namespace
