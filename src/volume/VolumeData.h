#pragma once

#include <GL/glew.h>

#include "loaders/GlResource.h"
#include "volume/VolumeFile.h"

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

namespace tsr {

/// Integer voxel coordinates or extents.
struct Int3 {
    int x = 0, y = 0, z = 0;
    friend bool operator==(const Int3&, const Int3&) = default;
};

/// One removed-voxel record of the undo ring: the voxel and its density before removal.
struct VoxelRecord {
    int x = 0, y = 0, z = 0;
    float density = 0.0f;
};

/// A fixed-capacity stack in a ring: push overwrites the oldest entry when full, pop of an empty
/// ring returns an all-zero entry. The slots are allocated once (zeroed lazily by the system).
template <class T>
class StackRing {
public:
    explicit StackRing(int capacity)
        : slots_(static_cast<T*>(std::calloc(static_cast<std::size_t>(capacity), sizeof(T)))),
          capacity_(capacity),
          top_(capacity - 1) {
        if (!slots_) throw std::bad_alloc();
    }

    int capacity() const { return capacity_; }
    int count() const { return count_; }
    int top() const { return top_; }
    bool empty() const { return count_ == 0; }

    void push(const T& entry) {
        top_ = top_ == 0 ? capacity_ - 1 : top_ - 1;
        slots_[top_] = entry;
        if (count_ < capacity_) ++count_;
    }

    T pop() {
        if (count_ == 0) return T{};
        const T entry = slots_[top_];
        top_ = top_ + 1 == capacity_ ? 0 : top_ + 1;
        --count_;
        return entry;
    }

    void clear() {
        top_ = capacity_ - 1;
        count_ = 0;
    }

private:
    struct Free {
        void operator()(T* p) const { std::free(p); }
    };
    std::unique_ptr<T[], Free> slots_;
    int capacity_;
    int top_;
    int count_ = 0;
};

/// The one in-memory copy of the volume: dimensions, bone density (drilling lowers it), segment
/// labels, the four 3D textures, the changed-region box awaiting upload, and the undo rings.
/// Voxel (x, y, z) is element x + dimX * (y + dimY * z) of every array.
class VolumeData {
public:
    static constexpr int kVoxelUndoCapacity = 10'000'000;
    static constexpr int kBatchCapacity = 256;

    /// Fills the Gaussian weights (and logs them); a smaller undo ring is for tests and fuzzing.
    explicit VolumeData(int voxelUndoCapacity = kVoxelUndoCapacity);
    /// Deletes the textures it holds: the context that made them must be current.
    ~VolumeData();
    VolumeData(const VolumeData&) = delete;
    VolumeData& operator=(const VolumeData&) = delete;

    // ---- files (a failed operation leaves the store as it was)
    /// Reads a label volume: on success releases the store and sets dimensions and labels.
    VolumeResult loadVolumeInfo(const std::string& path);
    /// Reads a density volume of the store's dimensions into the density array.
    VolumeResult loadBoneData(const std::string& path);
    /// Reads a session file over the store's dimensions, then uploads the whole volume.
    VolumeResult loadData(const std::string& path);
    /// Writes the density as a session file (atomically: a failure keeps the old file).
    VolumeResult saveData(const std::string& path) const;

    /// Releases the store and allocates zeroed labels and density of the given size (tests, tools).
    VolumeResult allocate(int x, int y, int z);
    /// Arrays freed, textures deleted, dimensions 0, box reset. The rings are kept.
    void release();

    // ---- voxels (0 / 0.0 outside the volume; writers ignore voxels outside)
    int dimX() const { return dimX_; }
    int dimY() const { return dimY_; }
    int dimZ() const { return dimZ_; }
    int voxelCount() const { return voxelCount_; }
    bool contains(int x, int y, int z) const {
        return x >= 0 && y >= 0 && z >= 0 && x < dimX_ && y < dimY_ && z < dimZ_;
    }
    std::size_t indexOf(int x, int y, int z) const {
        return static_cast<std::size_t>(x) +
               static_cast<std::size_t>(dimX_) *
                   (static_cast<std::size_t>(y) + static_cast<std::size_t>(dimY_) * z);
    }
    int labelAt(int x, int y, int z) const {
        return contains(x, y, z) && labels_ ? labels_[indexOf(x, y, z)] : 0;
    }
    float densityAt(int x, int y, int z) const {
        return contains(x, y, z) && density_ ? density_[indexOf(x, y, z)] : 0.0f;
    }
    void setDensityAt(int x, int y, int z, float v) {
        if (contains(x, y, z) && density_) density_[indexOf(x, y, z)] = v;
    }
    void setLabelAt(int x, int y, int z, int id) {
        if (contains(x, y, z) && labels_) labels_[indexOf(x, y, z)] = id;
    }
    /// Raw arrays of voxelCount() elements, null before loading.
    float* density() { return density_.get(); }
    const float* density() const { return density_.get(); }
    const int* labels() const { return labels_.get(); }

    // ---- changed-region box and upload to the bone texture
    /// Extends the box by a voxel, clamped to the volume; the box covers min <= p < end.
    void growBox(int x, int y, int z);
    /// (0, 0, 0) when empty, else max(end - min, 0) per axis.
    Int3 boxExtent() const;
    bool boxEmpty() const { return boxEmpty_; }
    Int3 boxMin() const { return boxMin_; }
    Int3 boxEnd() const { return boxEnd_; }
    int uploadThreshold() const { return uploadThreshold_; }
    /// Uploads the box to the bone texture with one glTexSubImage3D once an axis of its extent
    /// exceeds the threshold, then empties it; smaller boxes wait. Without a bone texture the box
    /// is only emptied. Needs the GL context current when there is a texture.
    void commit();
    /// The next commit uploads the box whatever its size (undo: a small restore must show at once).
    void requestUpload() { uploadRequested_ = true; }
    bool uploadRequested() const { return uploadRequested_; }
    /// Uploads the whole density volume, last plane of every axis included.
    void commitWholeVolume();

    // ---- textures (the store owns them; a setter deletes the name it replaces)
    GLuint colourTexture() const { return colourTexture_.get(); }  // sampler volume_tex, a 2D texture array
    GLuint boneTexture() const { return boneTexture_.get(); }      // sampler bone_tex
    GLuint otherTexture() const { return otherTexture_.get(); }    // sampler other_tex
    GLuint labelTexture() const { return labelTexture_.get(); }    // sampler seg_info_tex
    /// The store takes the name over (it is freed with the store or its replacement).
    void setColourTexture(GLuint name) { replaceTexture(colourTexture_, name); }
    void setBoneTexture(GLuint name) { replaceTexture(boneTexture_, name); }
    void setOtherTexture(GLuint name) { replaceTexture(otherTexture_, name); }
    void setLabelTexture(GLuint name) { replaceTexture(labelTexture_, name); }

    int logModule() const { return 4; }

    // ---- removal state, used by the drilling module's carve and undo
    /// Gaussian removal weights (sigma 1.5) indexed [dx + 2][dy + 2].
    double gaussWeights[4][4] = {};
    /// Share of the Gaussian in the removal amount; set by the drilling tool every tick.
    float mixWeight = 0.33f;
    StackRing<VoxelRecord> voxelUndoRing;
    StackRing<int> batchRing{kBatchCapacity};

private:
    void resetBox();
    void uploadRegion(Int3 min, Int3 extent);
    static void replaceTexture(GlTexture& slot, GLuint name);

    bool boxEmpty_ = true;
    Int3 boxMin_{1000, 1000, 1000};
    Int3 boxEnd_{0, 0, 0};
    Int3 clampDims_{0, 0, 0};
    int voxelCount_ = 0;
    int dimX_ = 0, dimY_ = 0, dimZ_ = 0;
    LargeArray<float> density_;
    LargeArray<int> labels_;
    GlTexture colourTexture_;
    GlTexture boneTexture_;
    GlTexture otherTexture_;
    GlTexture labelTexture_;
    int uploadThreshold_ = 8;
    bool uploadRequested_ = false;
};

}  // namespace tsr
