// The canvas's draw actions on OpenGL ES 2, with the view's context current and its framebuffer bound.
// Blending stays off until the first image draw turns it on for good; the solid actions only choose
// their blend function, so that a solid fill before any image replaces what is there.
#include "engine/component/convert/VLConvert.h"
#include "engine/components/media/VLCanvasComponent.h"

#include <GLES2/gl2.h>

#include <vector>

std::array<float, 4> VLCanvasComponent::colorComponents(const platform::Value& value,
                                                        const std::array<float, 4>& current) {
    std::optional<platform::Color> color = VLConvert::UIColor(value);
    if (!color) {
        return current;
    }
    const std::array<double, 4> rgba = color->rgba();
    return {static_cast<float>(rgba[0]), static_cast<float>(rgba[1]), static_cast<float>(rgba[2]),
            static_cast<float>(rgba[3])};
}

bool VLCanvasComponent::rectOf(const platform::Value& args, float rect[4]) const {
    // Extra arguments are ignored. On false, rect is not written, so callers must return without
    // reading it.
    if (args.count() < 4) {
        return false;
    }
    for (size_t i = 0; i < 4; ++i) {
        rect[i] = static_cast<float>(pixels(args[i]));
    }
    return true;
}

void VLCanvasComponent::drawSolid(const std::array<float, 4>& color, unsigned mode, const float* vertices, int count,
                                  const uint32_t* indices, int indexCount) {
    // One effect serves both solid and image draws, so each kind sets both the colour and the
    // texture switch instead of relying on what the last draw left.
    effect_->useConstantColor = true;
    effect_->constantColor = color;
    effect_->texture2d0.enabled = false;
    if (!effect_->prepareToDraw()) {
        return;
    }
    glEnableVertexAttribArray(platform::GLBaseEffect::Position);
    // The vertices are read straight from the caller's memory when the draw call runs, so they
    // need to live only until then. Stride 0 means the x, y pairs are packed.
    glVertexAttribPointer(platform::GLBaseEffect::Position, 2, GL_FLOAT, GL_FALSE, 0, vertices);
    if (indices) {
        glDrawElements(mode, indexCount, GL_UNSIGNED_INT, indices);
    } else {
        glDrawArrays(mode, 0, count);
    }
    glDisableVertexAttribArray(platform::GLBaseEffect::Position);
}

// ---- State ----------------------------------------------------------------------------------------

void VLCanvasComponent::setGlobalAlpha(const platform::Value& args) {
    if (args.count() >= 1) {
        // Only drawImages applies this alpha; the solid actions use the alpha of their own colour.
        curGlobalAlpha_ = static_cast<float>(VLConvert::CGFloat(args[0]));
    }
}

void VLCanvasComponent::setFillStyle(const platform::Value& args) {
    if (args.count() >= 1) {
        curFillColor_ = colorComponents(args[0], curFillColor_);
    }
}

void VLCanvasComponent::setStrokeStyle(const platform::Value& args) {
    if (args.count() >= 1) {
        curStrokeColor_ = colorComponents(args[0], curStrokeColor_);
    }
}

void VLCanvasComponent::setLineWidth(const platform::Value& args) {
    if (args.count() >= 1) {
        curLineWidth_ = static_cast<float>(pixels(args[0]));
    }
}

// ---- Rectangles and lines -------------------------------------------------------------------------

void VLCanvasComponent::clearRect(const platform::Value& args) {
    float r[4];
    if (!rectOf(args, r)) {
        return;
    }
    // Top left, bottom left, top right, bottom right: the order in which a strip's two triangles
    // cover the rectangle. In points, 10, 20, 30, 40 gives (10, 20), (10, 60), (40, 20), (40, 60).
    const float strip[] = {r[0], r[1], r[0], r[1] + r[3], r[0] + r[2], r[1], r[0] + r[2], r[1] + r[3]};
    // The source replaces what is there even with blending on. With the blend fillRect uses, a
    // fully transparent colour would leave the pixels unchanged.
    glBlendFunc(GL_ONE, GL_ZERO);
    drawSolid({0, 0, 0, 0}, GL_TRIANGLE_STRIP, strip, 4);
}

void VLCanvasComponent::fillRect(const platform::Value& args) {
    float r[4];
    if (!rectOf(args, r)) {
        return;
    }
    const float strip[] = {r[0], r[1], r[0], r[1] + r[3], r[0] + r[2], r[1], r[0] + r[2], r[1] + r[3]};
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    drawSolid(curFillColor_, GL_TRIANGLE_STRIP, strip, 4);
}

void VLCanvasComponent::strokeRect(const platform::Value& args) {
    float r[4];
    if (!rectOf(args, r)) {
        return;
    }
    // Unlike the fill's strip this goes round the edge, and the first corner is repeated as a
    // fifth vertex to close the outline.
    const float outline[] = {r[0], r[1], r[0], r[1] + r[3], r[0] + r[2], r[1] + r[3], r[0] + r[2], r[1], r[0], r[1]};
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glLineWidth(curLineWidth_);
    drawSolid(curStrokeColor_, GL_LINE_STRIP, outline, 5);
}

void VLCanvasComponent::strokeLines(const platform::Value& args) {
    // Triples of (command, x, y); a move ("M" or any command but "L") starts a new piece of the path.
    const size_t points = args.count() / 3;
    std::vector<float> vertices;
    vertices.reserve(points * 2);
    std::vector<uint32_t> indices;
    // True while the last index, if there is one, is a start with no line drawn from it yet. For
    // M, L, L, M, L the indices grow as 0, then 0 1, then 0 1 1 2, then 3 is added, then 4: the
    // pairs 0-1, 1-2 and 3-4.
    bool pendingStart = true;
    for (size_t i = 0; i < points; ++i) {
        const std::optional<std::string> command = VLConvert::NSString(args[i * 3]);
        vertices.push_back(static_cast<float>(pixels(args[i * 3 + 1])));
        vertices.push_back(static_cast<float>(pixels(args[i * 3 + 2])));
        const auto index = static_cast<uint32_t>(i);
        if (command && *command == "L") {
            if (pendingStart) {
                // A path that begins with a line takes its point as the start.
                const bool wasEmpty = indices.empty();
                indices.push_back(index);
                // After a leading line the point is only a start, so the flag stays true and the
                // next L completes the pair.
                pendingStart = wasEmpty;
            } else {
                // A line that goes on repeats the previous end, since GL_LINES shares no vertices
                // between pairs.
                const uint32_t previous = indices.back();
                indices.push_back(previous);
                indices.push_back(index);
            }
        } else {
            if (pendingStart && !indices.empty()) {
                // A move right after a move replaces the start it would have had.
                indices.back() = index;
            } else {
                indices.push_back(index);
            }
            pendingStart = true;
        }
    }
    if (indices.empty()) {
        return;
    }
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glLineWidth(curLineWidth_);
    // GL lines take the indices in pairs; an unpaired last one draws nothing.
    drawSolid(curStrokeColor_, GL_LINES, vertices.data(), static_cast<int>(points), indices.data(),
              static_cast<int>(indices.size()));
}

// ---- Images ---------------------------------------------------------------------------------------

void VLCanvasComponent::drawImages(const platform::Value& args) {
    if (args.count() < 2) {
        return;
    }
    std::optional<std::string> url = VLConvert::NSString(args[0]);
    const platform::Value items = args[1];
    if (!url || !items.isArray()) {
        return;
    }
    std::shared_ptr<const platform::GLTextureInfo> texture = getTexture(*url);
    if (!texture || texture->width <= 0 || texture->height <= 0) {
        // Nothing can be drawn of an image that could not be had.
        return;
    }
    const auto tw = static_cast<float>(texture->width);
    const auto th = static_cast<float>(texture->height);
    const double scale = pixelScaleFactor();

    const size_t count = items.count();
    std::vector<float> positions;
    std::vector<float> coordinates;
    std::vector<uint32_t> indices;
    positions.reserve(count * 12);
    coordinates.reserve(count * 12);
    indices.reserve(count * 6);
    for (size_t i = 0; i < count; ++i) {
        const platform::Value item = items[i];
        if (!item.isArray() || item.count() < 8) {
            continue;
        }
        // The source in the image's pixels from its top left; the destination in page units.
        const auto sx = static_cast<float>(VLConvert::CGFloat(item[0]));
        const auto sy = static_cast<float>(VLConvert::CGFloat(item[1]));
        const auto sw = static_cast<float>(VLConvert::CGFloat(item[2]));
        const auto sh = static_cast<float>(VLConvert::CGFloat(item[3]));
        const auto dx = static_cast<float>(pixels(item[4]));
        const auto dy = static_cast<float>(pixels(item[5]));
        const auto dw = static_cast<float>(pixels(item[6]));
        const auto dh = static_cast<float>(pixels(item[7]));
        // Bottom left, bottom right, top left, top right: coords below must keep the same order.
        float corners[4][3] = {{dx, dy + dh, 1}, {dx + dw, dy + dh, 1}, {dx, dy, 1}, {dx + dw, dy, 1}};
        // Only exactly 17 entries, 8 for the rectangles and 9 for the matrix, count as
        // transformed; with a longer item of another size the extra entries are ignored. With a
        // scale of 0.5, the columns (1, 0, 0), (0, 1, 0), (5, 7, 1) move a corner by 2.5 and 3.5
        // points and set its z to 0.5.
        if (item.count() == 17) {
            // A 3 × 3 matrix by columns; its third column is in page units, hence the scale.
            float m[17];
            for (size_t k = 8; k < 17; ++k) {
                m[k] = static_cast<float>(VLConvert::CGFloat(item[k]));
            }
            const auto s = static_cast<float>(scale);
            for (auto& corner : corners) {
                const float x = corner[0];
                const float y = corner[1];
                corner[0] = m[8] * x + m[11] * y + m[14] * s;
                corner[1] = m[9] * x + m[12] * y + m[15] * s;
                corner[2] = m[10] * x + m[13] * y + m[16] * s;
            }
        }
        // Fractions of the texture. For a 100 by 50 image, the source 10, 20, 30, 10 gives 0.1 to
        // 0.4 across and 0.4 to 0.6 down.
        const float coords[12] = {sx / tw, (sy + sh) / th, 1, (sx + sw) / tw, (sy + sh) / th, 1,
                                  sx / tw, sy / th,        1, (sx + sw) / tw, sy / th,        1};
        // Counted from the vertices added so far, not from i, because skipped items add none. The
        // second item drawn has base 4 and the indices 4 5 6 5 6 7.
        const auto base = static_cast<uint32_t>(positions.size() / 3);
        for (const auto& corner : corners) {
            positions.insert(positions.end(), corner, corner + 3);
        }
        coordinates.insert(coordinates.end(), coords, coords + 12);
        for (uint32_t k : {0u, 1u, 2u, 1u, 2u, 3u}) {
            indices.push_back(base + k);
        }
    }

    // Done before the empty check, so a draw whose items were all skipped still turns blending on
    // for later actions; one without a texture has returned above.
    glEnable(GL_BLEND);
    if (curGlobalAlpha_ == 1) {
        // Suits colours already multiplied by their alpha: the source is added whole to what its
        // alpha leaves of the destination.
        glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    } else {
        glBlendColor(1, 1, 1, curGlobalAlpha_);
        glBlendFunc(GL_CONSTANT_ALPHA, GL_ONE);
    }
    if (indices.empty()) {
        return;
    }
    effect_->useConstantColor = false;
    effect_->texture2d0.enabled = true;
    effect_->texture2d0.name = texture->name;
    if (!effect_->prepareToDraw()) {
        return;
    }
    glEnableVertexAttribArray(platform::GLBaseEffect::Position);
    glEnableVertexAttribArray(platform::GLBaseEffect::TexCoord0);
    glVertexAttribPointer(platform::GLBaseEffect::Position, 3, GL_FLOAT, GL_FALSE, 0, positions.data());
    glVertexAttribPointer(platform::GLBaseEffect::TexCoord0, 3, GL_FLOAT, GL_FALSE, 0, coordinates.data());
    // All the image's parts in one call.
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(indices.size()), GL_UNSIGNED_INT, indices.data());
    // Turned off again so that a solid draw, which sets no texture coordinates, does not read
    // through this pointer once the vector is gone.
    glDisableVertexAttribArray(platform::GLBaseEffect::TexCoord0);
    glDisableVertexAttribArray(platform::GLBaseEffect::Position);
}
