# copy_checkout DEST: copies the checkout's files as they are in the work
# tree (tracked and new ones, not the ignored build folders) into DEST.
copy_checkout() {
  mkdir -p "$1"
  git ls-files -z --cached --others --exclude-standard |
    tar --null --ignore-failed-read -T - -cf - 2>/dev/null | tar -xf - -C "$1"
}
