// The fragment stages of the preview. The loader puts in front of this text one of
// FRAG_FILL_COLOR, FRAG_FILL_WHITE, FRAG_FILL_CHECKERBOARD, FRAG_FILL_CHECKERBOARD_CUSTOM,
// FRAG_UV_ONLY or FRAG_CONV (with NB_TEX 1 to 4 and CONV_CODE 0 to 16).
layout(origin_upper_left) in vec4 gl_FragCoord;
in vec2 v_uv;
out vec4 o_color;

uniform vec4 u_col1;
uniform vec4 u_col2;
uniform float u_cell;  // checkerboard cell in device pixels (8 points)
uniform sampler2D t0;
uniform sampler2D t1;
uniform sampler2D t2;
uniform sampler2D t3;

bool checker_odd() {
    vec2 c = floor(gl_FragCoord.xy / u_cell);
    return mod(c.x + c.y, 2.0) >= 1.0;
}

// Integer sample of a 16-bit texture.
float s16(sampler2D t) { return texture(t, v_uv).r * 65535.0; }

// BT.709, components already normalised: y in 0..1, u and v centred on 0.
vec3 yuv709(float y, float u, float v) {
    float r = y + 1.5748 * v;
    float g = y - 0.187324272930648 * u - 0.468124272930648 * v;
    float b = y + 1.8556 * u;
    return clamp(vec3(r, g, b), 0.0, 1.0);
}

// y, u, v integer samples at `bits` in legal (limited) or full range.
vec3 yuv_int(float y, float u, float v, float bits, bool legal) {
    float k = exp2(bits - 8.0);
    if (legal) return yuv709((y - 16.0 * k) / (219.0 * k), (u - 128.0 * k) / (224.0 * k), (v - 128.0 * k) / (224.0 * k));
    float m = exp2(bits) - 1.0;
    return yuv709(y / m, (u - 128.0 * k) / m, (v - 128.0 * k) / m);
}

#ifdef FRAG_CONV
vec4 convert() {
#if CONV_CODE == 0
    return texture(t0, v_uv);
#elif CONV_CODE == 1
    return vec4(texture(t0, v_uv).rgb, 1.0);
#elif CONV_CODE == 2
    return vec4(vec3(texture(t0, v_uv).a), 1.0);
#elif CONV_CODE == 3
    return vec4(vec3(texture(t0, v_uv).r), 1.0);
#elif CONV_CODE == 4
    return texture(t0, v_uv).gbar;
#elif CONV_CODE == 5
    return vec4(texture(t0, v_uv).gba, 1.0);
#elif CONV_CODE == 6
    return vec4(vec3(texture(t0, v_uv).r), 1.0);
#elif CONV_CODE == 7 || CONV_CODE == 8
    vec4 c = texture(t0, v_uv);
    float s = c.b * (255.0 / 8.0) + 1.0;
    float co = (c.r - 128.0 / 255.0) / s;
    float cg = (c.g - 128.0 / 255.0) / s;
    vec3 rgb = clamp(vec3(c.a + co - cg, c.a + cg, c.a - co - cg), 0.0, 1.0);
#if CONV_CODE == 7
    return vec4(rgb, 1.0);
#else
    return vec4(rgb, texture(t1, v_uv).r);
#endif
#elif CONV_CODE == 9 || CONV_CODE == 10
    vec3 s = vec3(texture(t0, v_uv).r, texture(t1, v_uv).r, texture(t2, v_uv).r) * 255.0;
    return vec4(yuv_int(s.x, s.y, s.z, 8.0, CONV_CODE == 9), 1.0);
#elif CONV_CODE >= 11 && CONV_CODE <= 14
    float bits = CONV_CODE <= 12 ? 10.0 : 12.0;
    vec3 rgb = yuv_int(s16(t0), s16(t1), s16(t2), bits, CONV_CODE == 11 || CONV_CODE == 13);
#if NB_TEX == 4
    return vec4(rgb, clamp(s16(t3) / (exp2(bits) - 1.0), 0.0, 1.0));
#else
    return vec4(rgb, 1.0);
#endif
#elif CONV_CODE == 15
    return vec4(vec3(clamp(s16(t0) / 1023.0, 0.0, 1.0)), 1.0);
#elif CONV_CODE == 16
    return vec4(vec3(clamp(s16(t0) / 4095.0, 0.0, 1.0)), 1.0);
#else
    return vec4(1.0, 0.0, 1.0, 1.0);
#endif
}
#endif

void main() {
#if defined(FRAG_FILL_COLOR)
    o_color = u_col1;
#elif defined(FRAG_FILL_WHITE)
    o_color = vec4(1.0);
#elif defined(FRAG_FILL_CHECKERBOARD)
    o_color = checker_odd() ? vec4(vec3(153.0 / 255.0), 1.0) : vec4(vec3(102.0 / 255.0), 1.0);
#elif defined(FRAG_FILL_CHECKERBOARD_CUSTOM)
    o_color = checker_odd() ? u_col2 : u_col1;
#elif defined(FRAG_UV_ONLY)
    o_color = vec4(v_uv, 0.0, 1.0);
#elif defined(FRAG_CONV)
    o_color = convert();
#endif
}
