// The default settings: every field tuned for a pleasant first start, written once.
#include "Assets.h"

#include "settings/ParameterSettings.h"

#include <filesystem>

namespace tsr::dataset {

namespace {

Vector3 v3(float x, float y, float z) {
    return Vector3(x, y, z);
}
Vector3 rgb255(int r, int g, int b) {
    return Vector3(r / 255.0f, g / 255.0f, b / 255.0f);
}

}  // namespace

/// Fills every field of `s`.
void fillDefaultSettings(ParameterValues& s) {
    // camera: a paused overview from above and behind, the operation pose looking at the mastoid
    s.max_elevation_angle = 1.3f;
    s.min_elevation_angle = -1.3f;
    s.distance_to_camera_clipplane = 0.5f;
    s.initial_rotation = 0.4f;
    s.initial_elevation = -0.35f;
    s.initialTranslation = v3(0.0f, 0.0f, -2.4f);
    s.initialPivotPosition = v3(-0.5f, -0.5f, -0.5f);
    s.start_operation_rotation = 0.0f;
    s.start_operation_elevation = -0.25f;
    s.start_operation_translation = v3(0.07f, 0.03f, -1.57f);
    // removal: at full pen pressure and 20 frames a second the middle bur takes a 1 mm layer of cortex
    // in about 1.5 s (sharp) or 3 s (diamond); see the push weight below
    s.gauss_weight_gold = 0.6;
    s.gauss_weight_diamond = 0.85;
    s.light_source_initial_position = v3(0.5f, 1.5f, 1.5f);
    s.light_source_initial_color = v3(1.0f, 0.98f, 0.94f);
    s.use_light_source = true;
    s.light_source_headmounted = true;
    s.drill_size = ParameterSettings::burSize(3);
    s.drill_initial_position = v3(0.0f, 0.0f, -1.3f);  // past the surface: the approach stops at first contact
    s.drill_head_model_filepath = "../Data/PolygonData/drilling_headII_highres.ASE";
    s.drill_head_inner_model_filepath = "../Data/PolygonData/drilling_headII_highres.ASE";
    s.drill_handle_model_filepath = "../Data/PolygonData/drilling_handle_2.ASE";
    s.use_gold_drill = true;
    s.gold_drill_strength = 1.0;
    s.diamond_drill_strength = 1.0;
    s.speed_reduction_factor = 0.985f;
    // rendering
    s.iso_initial_value = 0.25f;
    s.opacity_initial_value = 0.8f;
    s.ray_initial_stepsize = 4.0f;
    s.shadowray_initial_stepsize = 8.0f;
    s.depth_initial_buffer_stepsize = 1.0f;
    s.bone_transparency_offset = 0.0f;
    s.background_color = v3(0.16f, 0.18f, 0.21f);
    s.fbo_size = 512;
    s.tranisiton_time = 1.0f;
    // segment opacities as the restore button sets them
    s.seg_empty_value = 0.0f;
    s.seg_bone_value = 1.0f;
    s.seg_drum_value = 1.0f;
    s.seg_dura_value = 0.2f;
    s.seg_pls_value = 1.0f;
    s.seg_facialis_value = 1.0f;
    s.seg_sinus_value = 1.0f;
    s.seg_stapes_value = 1.0f;
    s.seg_mallues_value = 1.0f;
    s.seg_incus_value = 1.0f;
    s.seg_carotis_value = 1.0f;
    s.seg_trigeminus_value = 1.0f;
    s.seg_vertebral_value = 1.0f;
    s.seg_tuba_value = 1.0f;
    s.seg_cns_value = 1.0f;
    // own colours where they help to tell structures apart; the colour volume does the rest
    s.use_seg_drum_color = true;
    s.use_seg_dura_color = true;
    s.use_seg_facialis_color = true;
    s.use_seg_pls_color = true;
    s.use_seg_sinus_color = true;
    s.use_seg_stapes_color = true;
    s.use_seg_mallues_color = true;
    s.use_seg_incus_color = true;
    s.use_seg_carotis_color = true;
    s.use_seg_trigeminus_color = false;
    s.use_seg_vertebral_color = true;
    s.use_seg_tuba_color = false;
    s.use_seg_cns_color = false;
    s.seg_bone_color = rgb255(250, 244, 226);
    s.seg_bone_blend_value = 0.075f;
    s.seg_drum_color = rgb255(166, 226, 255);
    s.seg_drum_blend_value = 0.35f;
    s.seg_dura_color = rgb255(237, 255, 233);
    s.seg_dura_blend_value = 0.25f;
    s.seg_pls_color = rgb255(0, 85, 255);
    s.seg_pls_blend_value = 0.5f;
    s.seg_facialis_color = rgb255(238, 255, 235);
    s.seg_facialis_blend_value = 0.25f;
    s.seg_sinus_color = rgb255(0, 0, 127);
    s.seg_sinus_blend_value = 0.35f;
    s.seg_stapes_color = rgb255(255, 255, 127);
    s.seg_stapes_blend_value = 0.3f;
    s.seg_mallues_color = rgb255(255, 255, 127);
    s.seg_mallues_blend_value = 0.3f;
    s.seg_incus_color = rgb255(255, 255, 127);
    s.seg_incus_blend_value = 0.3f;
    s.seg_carotis_color = rgb255(170, 0, 0);
    s.seg_carotis_blend_value = 0.5f;
    s.seg_trigeminus_color = rgb255(255, 255, 255);
    s.seg_trigeminus_blend_value = 0.3f;
    s.seg_vertebral_color = rgb255(170, 0, 0);
    s.seg_vertebral_blend_value = 0.5f;
    s.seg_tuba_color = rgb255(255, 255, 255);
    s.seg_tuba_blend_value = 0.3f;
    s.seg_cns_color = rgb255(0, 0, 127);
    s.seg_cns_blend_value = 0.3f;
    // haptics bar
    s.haptics_depth_offset = -1.0;
    s.haptics_scale_factor = 1.0;
    s.force_limit = 1.0f;
    s.handle_pre_rotation = 0.0f;
    s.damping_factor = 0.9f;
    s.proxy_percentage = 50.0f;
    s.spring_force_factor = 10.0f;
    s.result_force_factor = 5.0f;
    s.friction_stick_threshold = 0.01f;
    s.static_friction_factor = 0.5f;
    s.dynamic_friction_factor = 0.3f;
    s.drill_rotation_factor = 1.0f;
    s.drill_contact_factor = 1.5f;
    s.drill_wacom_pressure_weight = 4.0f;
    // stereo, background meshes, navigation, warnings, sound timing
    s.eye_separation = 0.04f;
    s.focal_length = 2.0f;
    s.use_stereo = false;
    EarPlacement ear = earPlacement();
    s.mesh_scale = ear.scale;
    s.mesh_center = v3(ear.centre[0], ear.centre[1], ear.centre[2]);
    s.use_grid = true;
    s.use_background = true;
    s.use_prerotation = false;
    s.navigation_time = 0.5;
    s.warning_level = 60;
    s.drill_intro_time = 500;
    s.sound_update_time = 20;
}

bool writeDefaultSettings(const std::string& path, bool* written, std::string* error) {
    *written = false;
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) return true;  // the program keeps its own changes there
    ParameterSettings s(path);
    fillDefaultSettings(s);
    if (!s.saveTo(path, error)) return false;
    *written = true;
    return true;
}

}  // namespace tsr::dataset
