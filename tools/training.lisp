; The training run of profile-guided optimisation (tools/train.cmake) runs
; this after the examples: the common kinds of work, at sizes at which
; collections meet much that is alive and a deep stack. Common to both
; dialects.
(define (fib n) (if (< n 2) n (+ (fib (- n 1)) (fib (- n 2)))))
(fib 20)
(define (tak x y z) (if (not (< y x)) z (tak (tak (- x 1) y z) (tak (- y 1) z x) (tak (- z 1) x y))))
(tak 12 8 4)
(define (ack m n) (cond ((= m 0) (+ n 1)) ((= n 0) (ack (- m 1) 1)) (#t (ack (- m 1) (ack m (- n 1))))))
(ack 2 9)
(define (upto n acc) (if (= n 0) acc (upto (- n 1) (cons n acc))))
(define (rev l acc) (if (= l nil) acc (rev (cdr l) (cons (car l) acc))))
(define (sum l) (if (= l nil) 0 (+ (car l) (sum (cdr l)))))
(sum (rev (upto 100000 nil) nil))
(define (count n) (if (= n 0) 0 (+ 1 (count (- n 1)))))
(count 100000)
(define (grow n s) (if (= n 0) s (grow (- n 1) (concat s "x"))))
(grow 500 "")
(define (ev n) (if (= n 0) (quote even) (od (- n 1))))
(define (od n) (if (= n 0) (quote odd) (ev (- n 1))))
(ev 100000)
(let ((a 1) (b (quote (2 3)))) (or (and (= a 1) (car b)) (not (cdr b))))
(define e (cons (quote +) (cons 1 (cons 2 nil))))
(eval e)
