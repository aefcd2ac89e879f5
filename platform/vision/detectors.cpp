/*
 * Runs face and body-pose detection through one process-wide Models object, which loads OpenCV
 * networks lazily from a models folder and holds a single mutex across every load and inference.
 * Each detection letterboxes the picture into a centred RGB square, runs a network on that square,
 * and maps the results back to normalised picture coordinates with a lower-left origin. Faces come
 * from the BlazeFace network when its file exists and reads, otherwise from a Haar cascade. Poses
 * come from the MoveNet network, plus optional decoding settings from a JSON sidecar. Changing the
 * folder or the cascade path drops every loaded model, and until then a model that failed to load
 * is not tried again.
 */
#include "platform/vision/detectors.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>

#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include "platform/base/user_home.h"

namespace platform::vision {

namespace fs = std::filesystem;

namespace {

constexpr const char* kBlazeFaceFile = "blazeface-back-256.onnx";
constexpr const char* kMoveNetFile = "movenet-thunder.onnx";
constexpr const char* kMoveNetSidecar = "movenet-thunder.json";
// Two face boxes whose intersection over union exceeds this count as one face, and the
// lower-scoring one is dropped.
constexpr float kFaceOverlapThreshold = 0.3f;

// Returns the first of two system locations of OpenCV's frontal-face cascade that exists, or an
// empty path, which leaves no Haar fallback.
fs::path findCascade() {
    for (const char* candidate :
         {"/usr/share/opencv4/haarcascades/haarcascade_frontalface_default.xml",
          "/usr/share/opencv/haarcascades/haarcascade_frontalface_default.xml"}) {
        if (fs::exists(candidate)) return candidate;
    }
    return {};
}

// An image letterboxed into a centred square, and how to map square coordinates back.
struct Letterbox {
    cv::Mat square;  // RGB, 8 bits, side × side
    // The longer of width and height.
    int side = 0;
    // Columns of black padding to the left of the picture. The picture's top-left pixel sits at
    // (offsetX, offsetY) in the square.
    int offsetX = 0;
    int offsetY = 0;
    int width = 0;
    int height = 0;

    // Top-left normalised square coordinates to lower-left normalised image coordinates.
    double imageX(double squareX) const { return (squareX * side - offsetX) / width; }
    // Still measured from the top, and callers flip it with 1 − y. For a 640 × 480 picture (side
    // 640, offsetY 80), square y 0.5 gives (320 − 80) / 480 = 0.5.
    double imageYFromTop(double squareY) const { return (squareY * side - offsetY) / height; }
};

// An empty picture gives nothing. Otherwise the pixels are wrapped without copying, with any
// layout other than rgba8 treated as one grey channel in tightly packed rows, converted to RGB,
// and pasted into the middle of a black square.
std::optional<Letterbox> letterbox(const image::Image& picture) {
    if (picture.empty()) return std::nullopt;
    cv::Mat source(picture.height(), picture.width(),
                   picture.layout() == image::Image::Layout::rgba8 ? CV_8UC4 : CV_8UC1,
                   const_cast<uint8_t*>(picture.pixels().data()));
    cv::Mat rgb;
    cv::cvtColor(source, rgb, source.channels() == 4 ? cv::COLOR_RGBA2RGB : cv::COLOR_GRAY2RGB);
    Letterbox box;
    box.width = picture.width();
    box.height = picture.height();
    box.side = std::max(box.width, box.height);
    // Integer division puts an odd leftover row or column after the picture: height 480 in a 641
    // square leaves 80 rows above and 81 below.
    box.offsetX = (box.side - box.width) / 2;
    box.offsetY = (box.side - box.height) / 2;
    box.square = cv::Mat::zeros(box.side, box.side, CV_8UC3);
    rgb.copyTo(box.square(cv::Rect(box.offsetX, box.offsetY, box.width, box.height)));
    return box;
}

float sigmoid(float x) {
    // The clamp keeps exp(−x) finite in float, since exp overflows float a little above 88.
    return 1.0f / (1.0f + std::exp(-std::clamp(x, -80.0f, 80.0f)));
}

struct FaceCandidate {
    float score;
    cv::Rect2f box;  // normalised square coordinates, top-left origin
};

// Intersection over union, and 0 when neither box has area. Two unit squares offset by half a side
// share 0.5 of a 1.5 union, giving 1/3.
float overlap(const cv::Rect2f& a, const cv::Rect2f& b) {
    const float inter = (a & b).area();
    const float unite = a.area() + b.area() - inter;
    return unite > 0 ? inter / unite : 0.0f;
}

double clamp01(double value) {
    return std::clamp(value, 0.0, 1.0);
}

// Holds the networks, their paths and MoveNet's decoding settings. Every public method locks
// mutex_ first, so loading and inference never overlap across threads.
class Models {
  public:
    // Never destroyed: a detection on another thread may still run while the process ends.
    static Models& shared() {
        static Models& models = *new Models;
        return models;
    }

    void setFolder(const fs::path& folder) {
        std::lock_guard lock(mutex_);
        folder_ = folder;
        // Dropping the models makes the next detection load from the new folder.
        unload();
    }
    fs::path folder() {
        std::lock_guard lock(mutex_);
        return folder_;
    }
    void setCascade(const fs::path& path) {
        std::lock_guard lock(mutex_);
        cascadePath_ = path;
        unload();
    }

    // Loads first so the answer names what a detection would use. BlazeFace wins when both are
    // present.
    std::string faceKind() {
        std::lock_guard lock(mutex_);
        loadFace();
        return blazeFace_ ? "blazeface" : cascade_ ? "haar" : "";
    }

    DetectionResult<FaceObservation> faces(const image::Image& picture) {
        std::lock_guard lock(mutex_);
        loadFace();
        // A missing detector fails before the picture is examined. After that, an empty picture
        // gives an empty list, and OpenCV errors during inference become a failed result.
        if (!blazeFace_ && !cascade_) {
            return fail(
                DetectionFailure{DetectionFailure::Kind::noDetector,
                                 "no face model in " + folder_.string() + " and no Haar cascade"});
        }
        auto box = letterbox(picture);
        if (!box) return std::vector<FaceObservation>{};
        try {
            return blazeFace_ ? blazeFaces(*box) : haarFaces(*box);
        } catch (const cv::Exception& error) {
            return fail(DetectionFailure{DetectionFailure::Kind::failed, error.what()});
        }
    }

    DetectionResult<HumanBodyPoseObservation> bodies(const image::Image& picture) {
        std::lock_guard lock(mutex_);
        loadPose();
        // The same order as for faces: no network means noDetector, even for an empty picture.
        if (!moveNet_) {
            return fail(DetectionFailure{DetectionFailure::Kind::noDetector,
                                         "no body-pose model in " + folder_.string()});
        }
        auto box = letterbox(picture);
        if (!box) return std::vector<HumanBodyPoseObservation>{};
        try {
            return poses(*box);
        } catch (const cv::Exception& error) {
            return fail(DetectionFailure{DetectionFailure::Kind::failed, error.what()});
        }
    }

  private:
    // Nothing is loaded until a detection or faceKind asks.
    Models() : folder_(defaultModelsFolder()), cascadePath_(findCascade()) {}

    void unload() {
        // Clearing the flags along with the models makes loadFace and loadPose try again on next
        // use.
        faceLoaded_ = poseLoaded_ = false;
        blazeFace_.reset();
        cascade_.reset();
        moveNet_.reset();
    }

    // The flag is set before trying, so a folder without models is probed once, not on every
    // detection. The cascade is loaded only when no BlazeFace network was read, and a cascade file
    // that fails to load leaves cascade_ empty.
    void loadFace() {
        if (faceLoaded_) return;
        faceLoaded_ = true;
        const fs::path model = folder_ / kBlazeFaceFile;
        try {
            if (fs::exists(model)) {
                blazeFace_ = cv::dnn::readNetFromONNX(model.string());
                return;
            }
        } catch (const cv::Exception&) {
            blazeFace_.reset();  // an unreadable model counts as none: the cascade may still serve
        }
        if (!cascadePath_.empty() && fs::exists(cascadePath_)) {
            cascade_.emplace();
            if (!cascade_->load(cascadePath_.string())) cascade_.reset();
        }
    }

    void loadPose() {
        if (poseLoaded_) return;
        poseLoaded_ = true;
        const fs::path model = folder_ / kMoveNetFile;
        // Without the network file, the sidecar is not read.
        if (!fs::exists(model)) return;
        try {
            moveNet_ = cv::dnn::readNetFromONNX(model.string());
        } catch (const cv::Exception&) {
            moveNet_.reset();
            return;
        }
        std::ifstream sidecar(folder_ / kMoveNetSidecar);
        // With exceptions off, a missing file or bad JSON gives a discarded value, which is_object
        // rejects. That leaves the current settings, and each key that is present replaces its own
        // setting.
        auto shape = nlohmann::json::parse(sidecar, nullptr, false);
        if (shape.is_object()) {
            poseInputSize_ = shape.value("inputSize", poseInputSize_);
            heatmapSize_ = shape.value("heatmapSize", heatmapSize_);
            distanceEpsilon_ = shape.value("distanceEpsilon", distanceEpsilon_);
        }
    }

    // Scales the square to 256 × 256 and maps bytes 0–255 onto −1…1. Each anchor scoring above
    // kFaceScoreThreshold becomes a box: its cell centre plus the predicted offsets, in input
    // pixels. Boxes are then kept greedily from the highest score, skipping any that overlaps a
    // kept box by more than kFaceOverlapThreshold.
    std::vector<FaceObservation> blazeFaces(const Letterbox& box) {
        constexpr int size = 256;
        cv::Mat resized, input;
        cv::resize(box.square, resized, cv::Size(size, size), 0, 0, cv::INTER_AREA);
        resized.convertTo(input, CV_32FC3, 1.0 / 127.5, -1.0);
        const int dims[] = {1, size, size, 3};  // the model reads NHWC
        // Wraps the converted pixels without copying. input is freshly allocated and continuous,
        // so its data reads as 1 × 256 × 256 × 3.
        blazeFace_->setInput(cv::Mat(4, dims, CV_32F, input.data));
        std::vector<cv::Mat> outputs;
        blazeFace_->forward(outputs, blazeFace_->getUnconnectedOutLayersNames());

        // Two anchor grids: 16 × 16 cells of 2 anchors and 8 × 8 cells of 6.
        const cv::Mat* scores[2] = {nullptr, nullptr};
        const cv::Mat* boxes[2] = {nullptr, nullptr};
        for (const auto& output : outputs) {
            if (output.dims != 3) continue;
            const int count = output.size[1], width = output.size[2];
            // 512 = 16 × 16 × 2 anchors and 384 = 8 × 8 × 6. Any other count is ignored, and a
            // last dimension of 1 marks scores, anything else boxes.
            const int grid = count == 512 ? 0 : count == 384 ? 1 : -1;
            if (grid < 0) continue;
            (width == 1 ? scores : boxes)[grid] = &output;
        }
        if (!scores[0] || !scores[1] || !boxes[0] || !boxes[1]) {
            throw cv::Exception(cv::Error::StsError, "unexpected BlazeFace outputs", __func__,
                                __FILE__, __LINE__);
        }
        std::vector<FaceCandidate> candidates;
        const int cellsInRow[2] = {16, 8}, anchorsPerCell[2] = {2, 6};
        for (int grid = 0; grid < 2; ++grid) {
            const float* score = scores[grid]->ptr<float>();
            const float* values = boxes[grid]->ptr<float>();
            const int count = scores[grid]->size[1];
            for (int i = 0; i < count; ++i) {
                const float probability = sigmoid(score[i]);
                if (probability <= kFaceScoreThreshold) continue;
                // Example: in grid 0, i 37 lies in cell 18, so anchor x = (2 + 0.5) / 16 = 0.15625
                // and y = (1 + 0.5) / 16 = 0.09375.
                const int cell = i / anchorsPerCell[grid];
                const float anchorX = (cell % cellsInRow[grid] + 0.5f) / cellsInRow[grid];
                const float anchorY = (cell / cellsInRow[grid] + 0.5f) / cellsInRow[grid];
                // Each anchor has 16 values, and only the first four are read: centre offset and
                // size, in pixels of the 256 input.
                const float* v = values + i * 16;
                const float centreX = anchorX + v[0] / size, centreY = anchorY + v[1] / size;
                const float width = v[2] / size, height = v[3] / size;
                candidates.push_back(
                    {probability, {centreX - width / 2, centreY - height / 2, width, height}});
            }
        }
        // A stable sort keeps equal scores in anchor order, so the same input always keeps the
        // same boxes.
        std::stable_sort(candidates.begin(), candidates.end(),
                         [](const auto& a, const auto& b) { return a.score > b.score; });
        std::vector<FaceCandidate> kept;
        for (const auto& candidate : candidates) {
            const bool overlapsKept = std::any_of(kept.begin(), kept.end(), [&](const auto& other) {
                return overlap(candidate.box, other.box) > kFaceOverlapThreshold;
            });
            if (!overlapsKept) kept.push_back(candidate);
        }
        std::vector<FaceObservation> faces;
        for (const auto& face : kept) faces.push_back(toObservation(box, face.box, face.score));
        return faces;
    }

    std::vector<FaceObservation> haarFaces(const Letterbox& box) {
        cv::Mat grey;
        cv::cvtColor(box.square, grey, cv::COLOR_RGB2GRAY);
        cv::equalizeHist(grey, grey);
        std::vector<cv::Rect> found;
        // Faces must be at least a twentieth of the side and never under 24 pixels: a 1000-pixel
        // side gives 50.
        const int minimum = std::max(24, box.side / 20);
        cascade_->detectMultiScale(grey, found, 1.1, 5, 0, cv::Size(minimum, minimum));
        std::vector<FaceObservation> faces;
        for (const auto& rect : found) {
            const float side = static_cast<float>(box.side);
            // The cascade gives no score, so each face reports 1.
            faces.push_back(toObservation(
                box, {rect.x / side, rect.y / side, rect.width / side, rect.height / side}, 1.0f));
        }
        return faces;
    }

    // Maps a top-left normalised square box into the picture and clamps each edge, so a box
    // reaching into the black bars is cut at the picture's edge. y is then flipped so the origin
    // is the lower left.
    static FaceObservation toObservation(const Letterbox& box, const cv::Rect2f& square,
                                         float score) {
        const double left = clamp01(box.imageX(square.x));
        const double right = clamp01(box.imageX(square.x + square.width));
        const double top = clamp01(box.imageYFromTop(square.y));
        const double bottom = clamp01(box.imageYFromTop(square.y + square.height));
        return FaceObservation{{left, 1.0 - bottom, right - left, bottom - top}, score};
    }

    // Feeds the resized square as raw 0–255 floats in NCHW order to the input named "input", then
    // reads the four named outputs by position.
    std::vector<HumanBodyPoseObservation> poses(const Letterbox& box) {
        cv::Mat resized;
        cv::resize(box.square, resized, cv::Size(poseInputSize_, poseInputSize_), 0, 0,
                   cv::INTER_AREA);
        moveNet_->setInput(
            cv::dnn::blobFromImage(resized, 1.0, cv::Size(), cv::Scalar(), false, false, CV_32F),
            "input");
        std::vector<cv::Mat> outputs;
        moveNet_->forward(outputs,
                          std::vector<cv::String>{"heatmaps", "centers", "regress", "offsets"});
        const int size = heatmapSize_;
        const auto plane = [&](const cv::Mat& output, int channel) {
            return output.ptr<float>(0, channel);
        };
        // The person nearest the image centre: the arg-max of the centre map (weighted in the
        // model).
        const float* centres = plane(outputs[1], 0);
        const int centre =
            static_cast<int>(std::max_element(centres, centres + size * size) - centres);
        // The flat arg-max index splits into the row and column of the heatmap grid.
        const int centreY = centre / size, centreX = centre % size;

        std::map<JointName, RecognizedPoint> points;
        bool anyRecognised = false;
        for (int k = 0; k < 17; ++k) {
            // Regression channels come in (y, x) pairs per joint and are read at the chosen centre
            // cell.
            const float regressedY = centreY + plane(outputs[2], 2 * k)[centre];
            const float regressedX = centreX + plane(outputs[2], 2 * k + 1)[centre];
            const float* heatmap = plane(outputs[0], k);
            int best = 0;
            float bestWeighted = -1;
            for (int y = 0; y < size; ++y) {
                for (int x = 0; x < size; ++x) {
                    const float distance = std::hypot(y - regressedY, x - regressedX);
                    // Dividing by the distance favours peaks near the regressed position over
                    // stronger ones far away. With epsilon 1.8, a peak of 0.5 at distance 0 weighs
                    // 0.28, while 0.6 at distance 2 weighs 0.16, so the nearer peak wins.
                    const float weighted = heatmap[y * size + x] / (distance + distanceEpsilon_);
                    if (weighted > bestWeighted) {
                        bestWeighted = weighted;
                        best = y * size + x;
                    }
                }
            }
            const float score = heatmap[best];
            // The offset refines the cell to a position within it, and dividing by the grid size
            // normalises to the square.
            const double squareY = (best / size + plane(outputs[3], 2 * k)[best]) / size;
            const double squareX = (best % size + plane(outputs[3], 2 * k + 1)[best]) / size;
            RecognizedPoint point;
            point.location = {box.imageX(squareX), 1.0 - box.imageYFromTop(squareY)};
            // Below the threshold the location is still stored, but with confidence 0.
            point.confidence = score >= kJointConfidenceThreshold ? score : 0.0f;
            anyRecognised = anyRecognised || point.confidence > 0;
            points[static_cast<JointName>(k)] = point;
        }
        // A scene with no joint above the threshold gives an empty list, not an observation of
        // unrecognised points.
        if (!anyRecognised) return {};
        hideFaceSeenFromBehind(points);
        // A midpoint counts only when both ends do, and then takes the lower of their confidences.
        const auto between = [&](JointName a, JointName b) {
            const auto& first = points[a];
            const auto& second = points[b];
            RecognizedPoint middle;
            middle.location = {(first.location.x + second.location.x) / 2,
                               (first.location.y + second.location.y) / 2};
            middle.confidence = first.confidence > 0 && second.confidence > 0
                                    ? std::min(first.confidence, second.confidence)
                                    : 0.0f;
            return middle;
        };
        points[JointName::neck] = between(JointName::leftShoulder, JointName::rightShoulder);
        points[JointName::root] = between(JointName::leftHip, JointName::rightHip);
        return {HumanBodyPoseObservation(std::move(points))};
    }

    // MoveNet places nose and eyes on the back of a head too, with 0.4-0.75 (its training
    // data marks hidden joints as present), so no threshold tells a face from a nape. It does
    // tell which way the body faces: seen from behind, the subject's left shoulder and hip lie
    // on the picture's left. Such a body's nose and eyes cannot be seen, so they count as not
    // recognised (confidence 0). Ears do show from behind and stay.
    static void hideFaceSeenFromBehind(std::map<JointName, RecognizedPoint>& points) {
        const auto leftOfRight = [&](JointName left, JointName right) -> std::optional<bool> {
            const auto& a = points[left];
            const auto& b = points[right];
            // nullopt when either joint is unrecognised.
            if (a.confidence <= 0 || b.confidence <= 0) return std::nullopt;
            return a.location.x < b.location.x;
        };
        const auto shoulders = leftOfRight(JointName::leftShoulder, JointName::rightShoulder);
        const auto hips = leftOfRight(JointName::leftHip, JointName::rightHip);
        // Shoulders must be known and in picture order left then right. Hips veto only when they
        // are known and in the other order. Unknown shoulders leave the face as it is.
        if (!shoulders.value_or(false) || !hips.value_or(true)) return;
        for (JointName joint : {JointName::nose, JointName::leftEye, JointName::rightEye})
            points[joint].confidence = 0;
    }

    std::mutex mutex_;  // loading and inference: OpenCV's networks are not re-entrant
    fs::path folder_;
    fs::path cascadePath_;
    bool faceLoaded_ = false;
    bool poseLoaded_ = false;
    std::optional<cv::dnn::Net> blazeFace_;
    std::optional<cv::CascadeClassifier> cascade_;
    std::optional<cv::dnn::Net> moveNet_;
    // Used when no sidecar gives these.
    int poseInputSize_ = 256;
    int heatmapSize_ = 64;
    float distanceEpsilon_ = 1.8f;
};

}  // namespace

// A non-empty environment setting wins as given. XDG_CACHE_HOME counts only when it is absolute,
// and after that comes the cache under the user's home.
fs::path defaultModelsFolder() {
    if (const char* explicitFolder = std::getenv("KORVANE_MODELS");
        explicitFolder && *explicitFolder) {
        return explicitFolder;
    }
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && fs::path(cache).is_absolute())
        return fs::path(cache) / "korvane/models";
    if (auto home = platform::userHome()) return *home / ".cache/korvane/models";
    return fs::path(".cache/korvane/models");  // no home: the program has stopped before this
}

void setModelsFolder(const fs::path& folder) {
    Models::shared().setFolder(folder);
}
fs::path modelsFolder() {
    return Models::shared().folder();
}
// Searches the system locations again, without looking at any path set through setFaceCascadePath.
fs::path defaultFaceCascadePath() {
    return findCascade();
}
void setFaceCascadePath(const fs::path& path) {
    Models::shared().setCascade(path);
}

DetectionResult<FaceObservation> detectFaceRectangles(const image::Image& image) {
    return Models::shared().faces(image);
}

DetectionResult<HumanBodyPoseObservation> detectHumanBodyPose(const image::Image& image) {
    return Models::shared().bodies(image);
}

std::string faceDetectorKind() {
    return Models::shared().faceKind();
}

}  // namespace platform::vision
