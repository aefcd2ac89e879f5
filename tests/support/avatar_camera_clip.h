#pragma once
// The camera clip of the avatar road, tests/data/capture/avatar_turning.mp4: the preset
// avatar as a phone camera would film it for the five capture steps. Head to toe facing the
// camera, turning round to show its back; then its face close up, turning to one profile and
// across to the other. Each pose the capture asks for is held for a second; the turns between
// them are filmed too. Made by tools/assets/avatar_screens/camera_clip.sh from the frames of
// `render-avatar-views clip` (tests/support/render_avatar_views_program.cpp).

#include <vector>

namespace korvane::test::avatar_clip {

inline constexpr int kFramesPerSecond = 10;
inline constexpr int kWidth = 360;
inline constexpr int kHeight = 640;

enum class Framing { body, face };

// A stretch of the clip: the avatar's turn about its upright axis goes from `turnFrom` to
// `turnTo` degrees (0 faces the camera, positive turns its face to the picture's left) over
// `frames` frames; equal turns hold a pose.
struct Segment {
    Framing framing;
    float turnFrom;
    float turnTo;
    int frames;
};

inline constexpr float kProfileTurn = 75;

inline const std::vector<Segment>& segments() {
    static const std::vector<Segment> all = {
        {Framing::body, 0, 0, 10},                          // body from the front
        {Framing::body, 0, 180, 10},                        // turning round
        {Framing::body, 180, 180, 10},                      // body from the back
        {Framing::face, 0, 0, 10},                          // face from the front
        {Framing::face, 0, kProfileTurn, 6},                // turning to one side
        {Framing::face, kProfileTurn, kProfileTurn, 10},    // one profile
        {Framing::face, kProfileTurn, -kProfileTurn, 10},   // across to the other side
        {Framing::face, -kProfileTurn, -kProfileTurn, 10},  // the other profile
        {Framing::face, -kProfileTurn, 0, 6},               // back to the front
    };
    return all;
}

// The middle of each held pose, in seconds from the clip's start, in the capture's order:
// body front, body back, face front, one profile, the other profile.
inline std::vector<double> heldPoseMiddles() {
    std::vector<double> middles;
    int frame = 0;
    for (const auto& segment : segments()) {
        if (segment.turnFrom == segment.turnTo) {
            middles.push_back((frame + segment.frames / 2) / double(kFramesPerSecond));
        }
        frame += segment.frames;
    }
    return middles;
}

inline int frameCount() {
    int frames = 0;
    for (const auto& segment : segments()) frames += segment.frames;
    return frames;
}

}  // namespace korvane::test::avatar_clip
