# Cases of wavein_tests that stop and continue a private PulseAudio daemon: they take the resource
# lock "media".
set_tests_properties(WaveInTest.AFrozenPulseServerHoldsNeitherResetNorListNorOpen PROPERTIES RESOURCE_LOCK media)
