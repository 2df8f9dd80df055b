/*
 * Translates the user's settings into the values the renderer reads. The parameters come in by
 * value, so whatever is not assigned here, such as the lighting switch or the moving-view values,
 * keeps what the caller passed. Both segment tables are indexed by segment id, which makes the
 * order of the lists below part of their meaning.
 */
#include "render/RenderParams.h"

#include "settings/ParameterSettings.h"

namespace tsr {

RenderParams paramsFromSettings(const ParameterSettings& s, RenderParams p) {
    p.isoValue = s.iso_initial_value;
    p.globalOpacity = 1.25f * s.opacity_initial_value;
    // A setting of 4 gives 4 * 0.5 * 0.0013020834 = 0.0026041668, the default in RenderParams; for
    // the shadow step below, 8 gives 0.03125.
    p.rayStep = s.ray_initial_stepsize * 0.5f * 0.0013020834f;
    p.shadowRayStep = s.shadowray_initial_stepsize * 0.5f * 0.0078125f;
    p.boneTransparency = s.bone_transparency_offset;
    p.background = s.background_color;
    p.focalLength = s.focal_length;
    // The position is the segment id; id 15 has no setting here and gets a fixed 0.5.
    p.segmentOpacity = {
        s.seg_empty_value,      s.seg_bone_value,    s.seg_dura_value,      s.seg_drum_value,
        s.seg_facialis_value,   s.seg_sinus_value,   s.seg_stapes_value,    s.seg_mallues_value,
        s.seg_incus_value,      s.seg_carotis_value, s.seg_vertebral_value, s.seg_tuba_value,
        s.seg_trigeminus_value, s.seg_cns_value,     s.seg_pls_value,       0.5f};
    struct Entry {
        const Vector3& colour;
        float blend;
        bool use;
    };
    // segment ids 2 ... 14
    const Entry entries[13] = {
        {s.seg_dura_color, s.seg_dura_blend_value, s.use_seg_dura_color},
        {s.seg_drum_color, s.seg_drum_blend_value, s.use_seg_drum_color},
        {s.seg_facialis_color, s.seg_facialis_blend_value, s.use_seg_facialis_color},
        {s.seg_sinus_color, s.seg_sinus_blend_value, s.use_seg_sinus_color},
        {s.seg_stapes_color, s.seg_stapes_blend_value, s.use_seg_stapes_color},
        {s.seg_mallues_color, s.seg_mallues_blend_value, s.use_seg_mallues_color},
        {s.seg_incus_color, s.seg_incus_blend_value, s.use_seg_incus_color},
        {s.seg_carotis_color, s.seg_carotis_blend_value, s.use_seg_carotis_color},
        {s.seg_vertebral_color, s.seg_vertebral_blend_value, s.use_seg_vertebral_color},
        {s.seg_tuba_color, s.seg_tuba_blend_value, s.use_seg_tuba_color},
        {s.seg_trigeminus_color, s.seg_trigeminus_blend_value, s.use_seg_trigeminus_color},
        {s.seg_cns_color, s.seg_cns_blend_value, s.use_seg_cns_color},
        {s.seg_pls_color, s.seg_pls_blend_value, s.use_seg_pls_color},
    };
    p.segmentColour.fill(0.0f);
    for (int i = 0; i < 13; ++i) {
        // Four floats per id, starting at id 2: i = 0 writes floats 8 to 11, i = 12 writes 56 to
        // 59.
        float* e = p.segmentColour.data() + 4 * (i + 2);
        e[0] = entries[i].colour.x();
        e[1] = entries[i].colour.y();
        e[2] = entries[i].colour.z();
        // A colour switched off gets weight 0, so the tissue colour shows unchanged.
        e[3] = entries[i].use ? entries[i].blend : 0.0f;
    }
    const float bone[4] = {1.0f, 1.0f, 1.0f, 0.075f};
    const float cholesteatoma[4] = {1.0f, 1.0f, 0.0f, 0.0f};
    // Ids 1 and 15 lie outside the loop and take fixed colours; id 0 keeps the zeros from fill().
    std::copy(bone, bone + 4, p.segmentColour.data() + 4);
    std::copy(cholesteatoma, cholesteatoma + 4, p.segmentColour.data() + 4 * 15);
    return p;
}

}  // namespace tsr
