// Every pipeline's vertex stage: x, y in normalised device coordinates, u, v with (0, 0)
// at the first texel row, both passed on unchanged.
layout(location = 0) in vec4 a_xyuv;
out vec2 v_uv;

void main() {
    gl_Position = vec4(a_xyuv.xy, 0.0, 1.0);
    v_uv = a_xyuv.zw;
}
