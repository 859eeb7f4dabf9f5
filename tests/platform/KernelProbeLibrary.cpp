// A tiny loadable library for the library-loader tests; built twice, with different answers,
// so a test can tell which copy was loaded.
extern "C" __attribute__((visibility("default"))) int VvProbeAnswer() {
    return VV_PROBE_ANSWER;
}
