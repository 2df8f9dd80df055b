#pragma once

#include "loaders/GlResource.h"
#include "math/Vector3.h"

#include <array>
#include <numbers>

namespace tsr {

/// The radial menu for the sharp bur, the suction tool and the diamond bur, with the bur-size strip.
class ToolMenu {
public:
    /// One quarter of the disc: its angles (radians), icon texture (0: an empty slot) and icon corners
    /// (overlay units).
    struct Item {
        float startAngle = 0.0f;
        float endAngle = 0.0f;
        GlTexture texture;
        std::array<Vector3, 4> corners{};
    };

    static constexpr int kSharpBur = 0;
    static constexpr int kSuction = 1;
    static constexpr int kDiamondBur = 2;
    static constexpr int kNothing = 3;
    static constexpr float kHoverDelay = 0.5f;

    /// Builds the items; loads no texture.
    ToolMenu();

    /// The overlay's menu (creating the overlay), or the replacement installed for a test.
    static ToolMenu& instance();
    static void setInstanceForTesting(ToolMenu* replacement);

    /// Loads the background, the eight size textures and the tool icons (GL context current).
    void loadTextures();
    void deleteTextures();

    /// Opens at p (overlay units) unless already open: centre clamped 1.4 radii inside the bounds,
    /// selection cleared, burChoice back to 3.
    void openAt(const Vector3& p);
    void close();
    /// Pointer p in overlay units, dtc = min(dt, 1); only while open.
    void hover(float dtc, const Vector3& p);
    /// The item whose sector holds angle phi in [0, 2π), −1 for none.
    int itemAt(float phi) const;
    /// burChoice for pointer x offset g = p.x − centre.x over the strip.
    int stripChoice(float g) const;
    /// Left-bottom corner of strip button i (overlay units, relative to the centre) for `item`.
    Vector3 stripButtonOrigin(int item, int i) const;
    /// Draws the open menu centred at `centre` (blending, textures; callers save GL state).
    void draw() const;

    Vector3 centre{0.0f, 0.0f, 0.0f};
    float radius = 12.5f;
    // wide enough that the size labels read at a maximised window's view height
    float stripScale = 13.0f;
    float stripOffset = 1.1f;
    float openTime = 0.0f;
    int selected = -1;
    int burChoice = 3;
    float angleOffset = std::numbers::pi_v<float> / 4.0f;
    bool open = false;
    GlTexture backgroundTexture;
    std::array<GlTexture, 8> sizeTextures{};
    int boundsWidth = 100;
    int boundsHeight = 100;
    std::array<Item, 4> items{};

private:
    void drawStrip() const;
};

}  // namespace tsr
