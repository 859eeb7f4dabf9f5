// A library of the check's own, not one of the system's: the faulty decoder below needs it.
extern "C" __declspec(dllexport) int VvCheckHelperValue() {
    return 7;
}
