; deriv.p.lisp: symbolic differentiation (repl-p; deriv.q.lisp is the same
; program in the names of repl-q).
; An expression is a number, a symbol, or a list (+ a b), (- a b), (* a b).

(define (list3 a b c) (cons a (cons b (cons c nil))))
(define (op e) (car e))
(define (arg1 e) (car (cdr e)))
(define (arg2 e) (car (cdr (cdr e))))
(define (is e s) (if (symbolp e) (= e s) #f))

; Sums and products that simplify what they can as they are built.
(define (plus a b) (cond ((is0 a) b) ((is0 b) a) ((and (numberp a) (numberp b)) (+ a b)) (#t (list3 (quote +) a b))))
(define (minus a b) (cond ((is0 b) a) ((and (numberp a) (numberp b)) (- a b)) (#t (list3 (quote -) a b))))
(define (times a b) (cond ((or (is0 a) (is0 b)) 0) ((is1 a) b) ((is1 b) a) ((and (numberp a) (numberp b)) (* a b)) (#t (list3 (quote *) a b))))
(define (is0 e) (if (numberp e) (= e 0) #f))
(define (is1 e) (if (numberp e) (= e 1) #f))

; The derivative of e with respect to the symbol x.
(define (deriv e x) (cond ((numberp e) 0) ((symbolp e) (if (= e x) 1 0)) ((is (op e) (quote +)) (plus (deriv (arg1 e) x) (deriv (arg2 e) x))) ((is (op e) (quote -)) (minus (deriv (arg1 e) x) (deriv (arg2 e) x))) ((is (op e) (quote *)) (plus (times (arg1 e) (deriv (arg2 e) x)) (times (deriv (arg1 e) x) (arg2 e)))) (#t (quote unknown))))

(deriv (quote (+ x 3)) (quote x))
(deriv (quote (* x y)) (quote x))
(deriv (quote (* x x)) (quote x))
(deriv (quote (* (* x y) (+ x 3))) (quote x))
(deriv (quote (- (* 3 (* x x)) (* 2 x))) (quote x))

; The value of an expression for given values of its symbols, to check.
(define (lookup s env) (if (= s (car (car env))) (car (cdr (car env))) (lookup s (cdr env))))
(define (value e env) (cond ((numberp e) e) ((symbolp e) (lookup e env)) ((is (op e) (quote +)) (+ (value (arg1 e) env) (value (arg2 e) env))) ((is (op e) (quote -)) (- (value (arg1 e) env) (value (arg2 e) env))) (#t (* (value (arg1 e) env) (value (arg2 e) env)))))
(define env (quote ((x 5) (y 2))))
(value (deriv (quote (- (* 3 (* x x)) (* 2 x))) (quote x)) env)
