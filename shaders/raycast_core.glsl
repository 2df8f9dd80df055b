// Ray set-up, marching, classification and shading shared by the ray casters and the depth programs.
//
// Positions are volume coordinates (the unit cube the textures span). The proxy delivers the entry point
// in gl_TexCoord[1]; the exit comes from the back-face target (EXIT_TEX), where alpha 1 marks a tool
// surface written by the tool-depth pass (the ray stops there). Depth targets hold (hit position, 1) or
// (ray end, 0) for "nothing on this ray"; readers check that the stored point lies on their own ray,
// so a stale target from another view is ignored instead of trusted.
//
// Hooks a program defines before including this file:
//   EXIT_TEX            sampler with the exit points ("backface_tex" or "tex")
//   WITH_COLOUR         colour lookup, shading and compositing (the ray casters)
//   WITH_DRILL_SHADOW   the drill's shadow from "shadow_map" / "light_proj_matrix"
//   WITH_BONE_RAMP      bone opacity through "bone_transparency_tex" / "bone_transparency_offset"

uniform sampler1D alpha_table;
uniform sampler3D seg_info_tex;
uniform sampler3D bone_tex;
uniform sampler3D other_tex;
uniform sampler2DArray volume_tex;
uniform sampler2D EXIT_TEX;
uniform float iso_value;
uniform float stepsize;
uniform float bone_opacity;

#ifdef TSR_VERTEX
void vertex_main() {
    gl_Position = ftransform();
    gl_TexCoord[1] = gl_MultiTexCoord1;
    gl_FrontColor = gl_Color;
}
#endif

#ifdef TSR_FRAGMENT

const float kTerminate = 0.99;   // early ray termination
const float kRefLength = 256.0;  // opacity weights are per 1/256 of the cube (one voxel across x)
const int kMaxSteps = 4096;

struct Ray {
    vec3 origin;  // entry point
    vec3 dir;     // unit direction, away from the eye
    float tEnd;   // where the ray stops: box exit or tool surface
    vec2 uv;      // window position in the targets
};

vec2 screenUv() {
    return gl_FragCoord.xy / vec2(textureSize(EXIT_TEX, 0));
}

// The eye in volume coordinates: the modelview of the proxy is the view matrix.
vec3 eyePosition() {
    return (gl_ModelViewMatrixInverse * vec4(0.0, 0.0, 0.0, 1.0)).xyz;
}

// Distance along the ray to where it leaves the unit cube (analytic: the 16-bit exit texture is coarser).
float boxExit(vec3 o, vec3 d) {
    vec3 safe = mix(d, vec3(1e-6), lessThan(abs(d), vec3(1e-6)));
    vec3 inv = 1.0 / safe;
    vec3 t0 = (vec3(0.0) - o) * inv;
    vec3 t1 = (vec3(1.0) - o) * inv;
    vec3 tFar = max(t0, t1);
    return min(min(tFar.x, tFar.y), tFar.z);
}

Ray setupRay() {
    Ray r;
    r.uv = screenUv();
    r.origin = clamp(gl_TexCoord[1].xyz, 0.0, 1.0);
    vec3 d = r.origin - eyePosition();
    r.dir = d / max(length(d), 1e-6);
    r.tEnd = boxExit(r.origin, r.dir);
    vec4 exitPoint = texture(EXIT_TEX, r.uv);
    if (exitPoint.a > 0.5) r.tEnd = min(r.tEnd, dot(exitPoint.xyz - r.origin, r.dir));
    return r;
}

// A cached depth sample usable for this ray: stored on it (within a voxel), from an earlier or equal view.
bool onRay(Ray r, vec3 p) {
    vec3 q = p - r.origin;
    float t = dot(q, r.dir);
    return length(q - t * r.dir) < 0.003;
}

float rayParameter(Ray r, vec3 p) {
    return dot(p - r.origin, r.dir);
}

float segmentId(vec3 p) {
    return floor(texture(seg_info_tex, p).r * 255.0 + 0.5);
}

float tableCoord(float id) {
    return (id + 0.5) / 256.0;
}

#ifdef WITH_BONE_RAMP
uniform sampler1D bone_transparency_tex;
uniform float bone_transparency_offset;
#endif

// How far the bone has been made see-through: 0 opaque ... 1 a faint shell (the offset 0 ... 50).
float xrayLevel() {
#ifdef WITH_BONE_RAMP
    return clamp(bone_transparency_offset, 0.0, 50.0) / 50.0;
#else
    return 0.0;
#endif
}

float boneWeight(float density) {
#ifdef WITH_BONE_RAMP
    // the offset shifts the density down the ramp and steepens it, so that thin or drilled bone clears
    // first; towards the transparent end the whole bone fades to a shell a few per cent opaque, through
    // which the structures behind it show in their colours
    float x = xrayLevel();
    float level = clamp(density - 50.0 * x / 255.0, 0.0, 1.0);
    float ramp = texture(bone_transparency_tex, level * (255.0 / 256.0) + 0.5 / 256.0).r;
    float shell = mix(1.0, 0.0025, smoothstep(0.0, 1.0, x));
    return bone_opacity * shell * pow(ramp, 1.0 + 2.0 * x);
#else
    return bone_opacity;
#endif
}

// Classification: x = opacity weight per reference length (0 = empty), y = segment id.
// Bone is where the density reaches the iso value; drilled bone below it is empty; the other segments
// take their table weight. Empty space costs two fetches.
float sampledDensity;  // the bone density of the last classified sample

vec2 classify(vec3 p, float emptyWeight) {
    float id = segmentId(p);
    float density = texture(bone_tex, p).r;
    sampledDensity = density;
    if (density >= iso_value) {
        if (id < 1.5) return vec2(boneWeight(density), 1.0);
        return vec2(texture(alpha_table, tableCoord(id)).r, id);
    }
    if (id < 0.5) return vec2(emptyWeight, 0.0);
    if (id < 1.5) return vec2(0.0, 1.0);
    return vec2(texture(alpha_table, tableCoord(id)).r, id);
}

float emptySpaceWeight() {
    return texture(alpha_table, tableCoord(0.0)).r;
}

// Coarse occupancy (nearest): 0 for a block of the volume that holds no label and no density, with a
// one-voxel margin. Removal only takes material away, so an empty block stays empty.
uniform sampler3D occupancy_tex;

// Distance along the ray to the far side of the empty block around p; 0 where the block holds material
// or where empty space itself is visible.
float emptyBlockSkip(vec3 p, vec3 dir, float emptyWeight) {
    if (emptyWeight > 0.0 || texture(occupancy_tex, p).r > 0.0) return 0.0;
    vec3 blocks = vec3(textureSize(occupancy_tex, 0));
    vec3 cell = floor(clamp(p, 0.0, 0.99999) * blocks);
    vec3 safe = mix(dir, vec3(1e-6), lessThan(abs(dir), vec3(1e-6)));
    vec3 t0 = (cell / blocks - p) / safe;
    vec3 t1 = ((cell + 1.0) / blocks - p) / safe;
    vec3 tFar = max(t0, t1);
    return max(min(min(tFar.x, tFar.y), tFar.z), 0.0) + 1e-5;
}

// First sample along [tStart, tEnd) whose classified weight is above zero; -1 when none.
// With refine, bisects between the last empty and the first hit sample.
float findSurface(Ray r, float tStart, float tEnd, float stepLength, bool refine) {
    float empty = emptySpaceWeight();
    float t = tStart;
    for (int i = 0; i < kMaxSteps && t < tEnd; ++i) {
        vec3 p = r.origin + t * r.dir;
        if (classify(p, empty).x <= 0.0) {
            float skip = emptyBlockSkip(p, r.dir, empty);  // empty-space skipping
            t += skip > 0.0 ? skip : stepLength;
            continue;
        }
        if (!refine || i == 0) return t;
        float lo = t - stepLength;
        float hi = t;
        for (int k = 0; k < 5; ++k) {
            float mid = 0.5 * (lo + hi);
            if (classify(r.origin + mid * r.dir, empty).x > 0.0)
                hi = mid;
            else
                lo = mid;
        }
        return hi;
    }
    return -1.0;
}

// The depth-target encoding.
vec4 encodeHit(Ray r, float t) {
    if (t < 0.0) return vec4(r.origin + max(r.tEnd, 0.0) * r.dir, 0.0);
    return vec4(r.origin + t * r.dir, 1.0);
}

float windowDepth(vec3 p) {
    vec4 clip = gl_ModelViewProjectionMatrix * vec4(p, 1.0);
    return clamp(0.5 * clip.z / clip.w + 0.5, 0.0, 1.0);
}

#ifdef WITH_COLOUR
uniform sampler1D color_table;
uniform sampler2D background_tex;
uniform vec3 view_dir;
uniform vec3 lightpos;
uniform float global_opacity_factor;
uniform float shadow_stepsize;
uniform float use_light;

#ifdef WITH_DRILL_SHADOW
uniform sampler2D shadow_map;
uniform sampler2D tool_mask;           // the drill's silhouette now
uniform sampler2D tool_mask_previous;  // and at the frame before
uniform mat4 light_proj_matrix;

// Where a cached drill update casts again: wherever the drill is or was a frame ago.
bool inRecastRegion() {
    vec2 uv = screenUv();
    return max(texture(tool_mask, uv).r, texture(tool_mask_previous, uv).r) >= 0.5;
}

// 0.55 in the drill's shadow, 1 elsewhere. Only inside the drill's current silhouette: the next cached update
// re-casts it (as its previous silhouette), while a shadow on the rest of the re-cast region would never be
// re-cast again and stay behind as a trail.
float drillShadow(vec3 p) {
    if (texture(tool_mask, screenUv()).r < 0.5) return 1.0;
    vec4 clip = light_proj_matrix * vec4(p, 1.0);
    if (clip.w <= 0.0) return 1.0;
    vec3 ndc = clip.xyz / clip.w;
    vec2 uv = ndc.xy * 0.5 + 0.5;
    if (any(lessThan(uv, vec2(0.0))) || any(greaterThan(uv, vec2(1.0)))) return 1.0;
    // nearest texel: filtering would blend casters with the empty clear colour along the silhouette
    vec4 caster = texelFetch(shadow_map, ivec2(uv * vec2(textureSize(shadow_map, 0))), 0);
    // both sides compare the distance along the light's axis (clip w of its perspective projection)
    return (caster.a > 0.5 && caster.r < clip.w - 0.01) ? 0.55 : 1.0;
}
#endif

vec3 tissueColour(vec3 p, float id) {
    // a layer array does not filter across layers: blend the two nearest, or every slice shows as a
    // contour line on the surface
    float layers = float(textureSize(volume_tex, 0).z);
    float z = clamp(p.z * layers - 0.5, 0.0, layers - 1.0);
    float z0 = floor(z);
    vec3 tissue = mix(texture(volume_tex, vec3(p.xy, z0)).rgb, texture(volume_tex, vec3(p.xy, min(z0 + 1.0, layers - 1.0))).rgb,
                      z - z0);
    vec4 segment = texture(color_table, tableCoord(id));
    // seen through see-through bone, a structure with its colour switched on shows in that colour
    float blend = id > 1.5 && segment.a > 0.0 ? mix(segment.a, 0.9, xrayLevel()) : segment.a;
    return mix(tissue, segment.rgb, blend);
}

// Density gradient, pointing into the bone: differences across the eight corners of a cube of two texels
// (the largest) around p. The corner stencil averages each axis difference over the other two axes, and the
// wide offset spans several 8-bit steps; a narrow axis stencil turns the quantised density and the slices
// of the fine axis into wood-grain rings and streaks under the specular light.
vec3 densityGradient(vec3 p, vec3 texel) {
    float h = 2.0 * max(max(texel.x, texel.y), texel.z);
    float a = texture(bone_tex, p + vec3(-h, -h, -h)).r;
    float b = texture(bone_tex, p + vec3(h, -h, -h)).r;
    float c = texture(bone_tex, p + vec3(-h, h, -h)).r;
    float d = texture(bone_tex, p + vec3(h, h, -h)).r;
    float e = texture(bone_tex, p + vec3(-h, -h, h)).r;
    float f = texture(bone_tex, p + vec3(h, -h, h)).r;
    float g = texture(bone_tex, p + vec3(-h, h, h)).r;
    float k = texture(bone_tex, p + vec3(h, h, h)).r;
    return vec3((b + d + f + k) - (a + c + e + g), (c + d + g + k) - (a + b + e + f),
                (e + f + g + k) - (a + b + c + d));
}

// Transmittance towards the light through the bone, one density fetch per step.
float shadowRay(vec3 p, vec3 toLight, vec3 texel) {
    float transmittance = 1.0;
    vec3 q = p + toLight * (2.0 * texel.x);
    float stepLength = max(shadow_stepsize, 0.001);
    float tEnd = boxExit(q, toLight);
    float t = 0.0;
    // steps grow along the ray: near occluders are found at the set step, far ones coarser
    for (int i = 0; i < 6 && t <= tEnd; ++i, t += stepLength, stepLength *= 1.7) {
        // a soft step at the iso value: a hard one draws the sampled depth of the occluder as bands
        float density = texture(bone_tex, q + t * toLight).r;
        float occlusion = smoothstep(iso_value - 0.08, iso_value + 0.08, density);
        transmittance *= 1.0 - 0.5 * bone_opacity * occlusion;  // see-through bone casts a lighter shadow
    }
    return transmittance;
}

// Ambient + diffuse + specular light factor and the specular term (x: diffuse factor, y: specular).
vec2 shade(vec3 p, vec3 texel, bool withShadow) {
    vec3 g = densityGradient(p, texel);
    float gradientLength = length(g);
    vec3 toLight = normalize(lightpos - p);
    float shadow = 1.0;
    if (withShadow) shadow = 0.35 + 0.65 * shadowRay(p, toLight, texel);
#ifdef WITH_DRILL_SHADOW
    shadow *= drillShadow(p);
#endif
    if (gradientLength < 1e-4) return vec2(0.45 + 0.55 * shadow, 0.0);
    vec3 toEye = normalize(view_dir);
    // two-sided: the density gradient at a cavity wall (sinus, nerve canal) points away from the viewer
    vec3 n = faceforward(-g / gradientLength, -toEye, -g);
    float diffuse = max(dot(n, toLight), 0.0);
    vec3 h = normalize(toLight + toEye);
    float specular = 0.3 * pow(max(dot(n, h), 0.0), 24.0);
    return vec2(0.25 + 0.75 * diffuse * shadow, specular * shadow);
}

struct MarchResult {
    vec4 colour;   // premultiplied, front to back
    float tDepth;  // where the accumulated opacity passed one half; -1 if never
};

// Front-to-back compositing from tStart to the ray's end. The light is that of the first surface the ray
// meets, applied once after the march: colour = light.x * sum(w * base) + light.y * sum(w), exact for one
// light per ray. Shading inside the loop would run once per lane that meets a surface in a different
// iteration (the lanes of a fragment block march in lockstep), the largest cost of the pass.
MarchResult march(Ray r, float tStart) {
    MarchResult res;
    res.colour = vec4(0.0);
    res.tDepth = -1.0;
    vec3 texel = 1.0 / vec3(textureSize(bone_tex, 0));
    float opacityScale = 1.0 + 0.01 * global_opacity_factor;
    float empty = emptySpaceWeight();
    float lastId = -1.0;
    float lastLookT = -1.0;
    vec3 base = vec3(0.0);
    float t = tStart;
    float step = stepsize;
    bool surfaceFound = false;
    vec3 surface = vec3(0.0);
    float previousDensity = -1.0;
    for (int i = 0; i < kMaxSteps && t < r.tEnd; ++i, t += step) {
        vec3 p = r.origin + t * r.dir;
        vec2 c = classify(p, empty);
        if (c.x <= 0.0) {
            previousDensity = sampledDensity;
            // back to the fine step in empty space, to find the next surface; whole empty blocks at once
            float skip = emptyBlockSkip(p, r.dir, empty);
            step = skip > 0.0 ? skip : stepsize;
            continue;
        }
        if (!surfaceFound) {
            // put the sample on the bone surface itself (linear between the last empty sample and this
            // one, no extra fetch): a sample grid fixed by the start point draws contour rings wherever the
            // start (a 16-bit depth) is quantised
            surfaceFound = true;
            if (previousDensity >= 0.0 && c.y == 1.0 && sampledDensity > previousDensity) {
                float f = clamp((iso_value - previousDensity) / (sampledDensity - previousDensity), 0.0, 1.0);
                t -= (1.0 - f) * step;
                p = r.origin + t * r.dir;
            }
            surface = p;
        }
        // opacity of this sample's length, so that a longer step composites the same medium alike
        float alpha = 1.0 - pow(1.0 - clamp(c.x * opacityScale, 0.0, 1.0), step * kRefLength);
        // colour changes slowly inside one segment: look it up again on a new segment or every few steps
        if (c.y != lastId || (t - lastLookT > 12.0 * stepsize && res.colour.a < 0.8)) {
            base = tissueColour(p, c.y);
            lastLookT = t;
        }
        lastId = c.y;
        res.colour += (1.0 - res.colour.a) * vec4(base * alpha, alpha);
        if (res.tDepth < 0.0 && res.colour.a > 0.5) res.tDepth = t;
        if (res.colour.a >= kTerminate) break;
        // inside a segment the step grows: the surface was sampled finely, and once the front is mostly
        // opaque what lies behind only needs coarse samples
        step = min(step * 1.5, (res.colour.a < 0.5 ? 4.0 : 8.0) * stepsize);
    }
    if (surfaceFound && use_light > 0.5) {
        vec2 light = shade(surface, texel, true);
        res.colour.rgb = res.colour.rgb * light.x + vec3(light.y * res.colour.a);
    }
    return res;
}

// Just in front of the cleared depth, so that the fragment passes the depth test of its own pass.
const float kFarDepth = 0.999999;

// The composited ray over the scene buffer, with the fragment depth of the opaque part (far when none),
// so that the scene layer drawn afterwards is hidden inside the bone.
void writeResult(Ray r, MarchResult m) {
    vec3 background = texture(background_tex, r.uv).rgb;
    gl_FragColor = vec4(m.colour.rgb + (1.0 - m.colour.a) * background, 1.0);
    gl_FragDepth = m.tDepth < 0.0 ? kFarDepth : min(windowDepth(r.origin + m.tDepth * r.dir), kFarDepth);
}

void writeBackground(Ray r) {
    gl_FragColor = vec4(texture(background_tex, r.uv).rgb, 1.0);
    gl_FragDepth = kFarDepth;
}

// Where marching may start from a first-hit target: the cached hit minus a margin, or -1 when the target
// says the ray holds nothing.
float startFromDepth(Ray r, vec4 hit, float margin) {
    if (!onRay(r, hit.xyz)) return 0.0;
    if (hit.a < 0.5) return -1.0;
    return max(rayParameter(r, hit.xyz) - margin, 0.0);
}
#endif  // WITH_COLOUR

#endif  // TSR_FRAGMENT
