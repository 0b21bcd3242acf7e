# Writes a generated file at configure time, only when its content
# changes, so that what includes it is not rebuilt on every configure.
function(drovel_generate path content)
  file(WRITE ${path}.new "${content}")
  configure_file(${path}.new ${path} COPYONLY)
endfunction()
