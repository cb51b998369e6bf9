# Cases of vendors_tests that run a private PulseAudio daemon: they take the resource lock "media".
set_tests_properties(
  QxAudioInWorker.RecordsTheMonitorOfAPulseAudioNullSink
  QxAudioInWorker.AFrozenPulseServerDoesNotHoldTheStop
  PROPERTIES RESOURCE_LOCK media)
