# cmake -DIN=<README.md> -DOUT=<file> -P InstalledReadme.cmake
# The README as installed in /usr/share/doc/velmor-front-panel: its links to the tools' READMEs
# name the files they are installed as (Packaging.cmake); docs/ and python/ keep their places.
# The repository's README stays as it is, for readers of the source.
file(READ "${IN}" text)
foreach(tool velmor-cli velmor-sim)
  string(REPLACE "tools/${tool}/README.md" "${tool}.md" text "${text}")
endforeach()
file(WRITE "${OUT}" "${text}")
