# Replaces CORPUS with a copy of the seed corpus SEEDS.
file(REMOVE_RECURSE ${CORPUS})
file(COPY ${SEEDS}/ DESTINATION ${CORPUS})
