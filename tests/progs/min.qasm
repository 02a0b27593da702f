; min.qasm: the smallest useful program, enhanced layout
.layout enhanced
.builtin precache_model 20
.builtin setmodel 3
.field float alpha                 ; an optional field the engine looks up
.global float counter save

.func add3 (float a, float b, float c) : float
    .local float t
    ADD_F  a, b, t
    ADD_F  t, c, t
    RETURN t
.end

.func worldspawn
    .local float i
    STORE_S "progs/player.mdl", PARM0
    CALL1   precache_model
    STORE_F #0, i
@top:
    ADD_F   i, #1, i
    ADD_F   counter, #1, counter
    LT      i, #10, tmp
    IF      tmp, @top
    CALL    add3, i, #2, #3
    STORE_F RET, counter
.end

.func info_player_start
.end

.func frame_start
.end
.entry StartFrame frame_start
