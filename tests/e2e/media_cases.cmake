# Cases of e2e_agora_tests that stop and continue a private PulseAudio daemon under the helper: they
# take the resource lock "media".
set_tests_properties(AgoraCaptureDrillTest.AHungPulseServerHoldsNeitherTheLeaveNorTheHelper
  PROPERTIES RESOURCE_LOCK media)
